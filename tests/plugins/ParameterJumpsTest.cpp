#include "support/ParameterJumps.h"
#include "plugins/Amplet/Amplet.h"
#include "plugins/Cantoro/Cantoro.h"
#include "plugins/Ferrolo/Ferrolo.h"
#include "plugins/Gaugra/Gaugra.h"
#include "plugins/Holdrin/Holdrin.h"
#include "plugins/Lispara/Lispara.h"
#include "plugins/Morphiq/Morphiq.h"
#include "plugins/Sibilo/Sibilo.h"
#include "plugins/Sievra/Sievra.h"
#include "plugins/Squamer/Squamer.h"
#include "plugins/Tonalis/Tonalis.h"
#include "plugins/Trisectra/Trisectra.h"
#include "plugins/Voltaro/Voltaro.h"

#include <gtest/gtest.h>

using namespace OrvoTest;

namespace
{
struct ModeTest : testing::TestWithParam<int>
{
};

std::string modeName (const testing::TestParamInfo<int>& info)
{
    return info.param == 0 ? std::string ("Off") : std::to_string (1 << info.param) + "x";
}
}

// Each plug-in's continuous parameters jumping between their ends, with every discrete
// parameter at each of its values, in every mode.
#define ORVO_JUMP_TEST(Name, ...)                                                                       \
    struct Name##Jumps : ModeTest                                                                       \
    {                                                                                                   \
    };                                                                                                  \
    TEST_P (Name##Jumps, StayNearSteady) { expectJumpsStayNearSteady<Name> (GetParam(), __VA_ARGS__); } \
    INSTANTIATE_TEST_SUITE_P (Modes, Name##Jumps, testing::Values (0, 1, 2, 3), modeName);

namespace
{
// An all-pass band's output is its input less twice the band: the band's memory holds the
// signal's level when the band moves, and the new input adds to it once, up to twice the
// steady peak (6.0 to 6.1 dB measured with 8x oversampling).
std::vector<JumpAllowance> allPassBands()
{
    std::vector<JumpAllowance> a;
    for (const char* band : { "Low", "Low_Mid", "High_Mid", "High" })
        a.push_back ({ std::string ("kg:") + band + ":Freq", { { band, 6.0f } }, 6.5 });
    return a;
}
}

ORVO_JUMP_TEST (Amplet, {})
ORVO_JUMP_TEST (Cantoro, {})
// The echoes lag by 0.5 s and glide to a new time: 0.75 s to settle, 2.5 s at the ends of the
// times (up to 2 s). The discrete settings are tried at the base rate; with oversampling, the
// defaults, to keep the run short.
ORVO_JUMP_TEST (Ferrolo, { .settleFrames = 36000, .slowParameters = { "Time_Left", "Time_Right" }, .slowSettleFrames = 120000, .variantsWhenOversampling = false })
ORVO_JUMP_TEST (Gaugra, {})
ORVO_JUMP_TEST (Holdrin, {})
ORVO_JUMP_TEST (Lispara, {})
// Four bands' switches: tried at the base rate; with oversampling, the defaults, to keep the
// run short.
ORVO_JUMP_TEST (Morphiq, { .variantsWhenOversampling = false })
ORVO_JUMP_TEST (Sibilo, {})
ORVO_JUMP_TEST (Sievra, {})
ORVO_JUMP_TEST (Squamer, {})
ORVO_JUMP_TEST (Tonalis, { .allowances = allPassBands() })
ORVO_JUMP_TEST (Trisectra, {})
ORVO_JUMP_TEST (Voltaro, {})
