// Parameterised host tests over every built plug-in in each oversampling mode (0 ... 3).
#pragma once

#include "host/Identity.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace OrvoTest
{
struct PluginMode
{
    std::string plugin;
    int mode;
};

inline void PrintTo (const PluginMode& c, std::ostream* os) { *os << c.plugin << " mode " << c.mode; }

// Every built plug-in in every mode, or only the pairs the filter keeps.
inline std::vector<PluginMode> everyPluginMode (const std::function<bool (const std::string&, int)>& keep = {})
{
    std::vector<PluginMode> cases;
    for (const auto& name : builtPlugins())
        for (int mode = 0; mode < 4; ++mode)
            if (! keep || keep (name, mode))
                cases.push_back ({ name, mode });
    return cases;
}

// The test name's suffix: "Amplet_mode2".
inline std::string pluginModeName (const testing::TestParamInfo<PluginMode>& info)
{
    return info.param.plugin + "_mode" + std::to_string (info.param.mode);
}
} // namespace OrvoTest
