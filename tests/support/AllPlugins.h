// Every plug-in as a type, for typed tests over all of them, named by their plug-in names.
#pragma once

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

#include <string>

namespace OrvoTest
{
using AllPlugins = testing::Types<Amplet, Holdrin, Squamer, Sibilo, Lispara, Trisectra, Morphiq, Tonalis, Sievra, Voltaro, Ferrolo, Cantoro, Gaugra>;

// The typed tests' name suffix: the plug-in's name.
struct PluginTypeName
{
    template <typename P>
    static std::string GetName (int)
    {
        return P::pluginName;
    }
};
} // namespace OrvoTest
