// The identity every deliverable must show a host.
#pragma once

#include <string>
#include <vector>

namespace OrvoTest
{

// Holds the table of expected plug-in identities and ties a name to its table entry, its bundle
// path and the build's own list. The name is the key throughout: builtPlugins() splits a
// comma-separated macro into names, which bundlePath() and identityOf() take unchanged.
struct Identity
{
    std::string name, subCategory, code;
};

inline const std::vector<Identity>& identities()
{
    static const std::vector<Identity> all {
        { "Holdrin", "Fx|Dynamics", "Rkue" },
        { "Ferrolo", "Fx|Delay", "Zinm" },
        { "Squamer", "Fx|Dynamics", "Vauq" },
        { "Morphiq", "Fx|Dynamics", "Dukg" },
        { "Sibilo", "Fx|Dynamics", "Bagy" },
        { "Tonalis", "Fx|EQ", "Fqwo" },
        { "Sievra", "Fx|EQ", "Coja" },
        { "Lispara", "Fx|Dynamics", "Lihv" },
        { "Voltaro", "Fx|Distortion", "Migc" },
        { "Trisectra", "Fx|Dynamics", "Elam" },
        { "Cantoro", "Fx|Modulation", "Yheu" },
        { "Gaugra", "Fx", "Joxj" },
        { "Amplet", "Fx", "Sdfh" },
    };
    return all;
}

// The deliverables this build made.
inline std::vector<std::string> builtPlugins()
{
    std::vector<std::string> names;
    std::string list = ORVO_PLUGIN_LIST;
    size_t start = 0;
    // A trailing comma leaves start equal to list.size(), where substr still returns an empty
    // string. Empty items are skipped, so "A,,B" gives A and B.
    while (start <= list.size())
    {
        const auto end = list.find (',', start);
        const auto item = list.substr (start, end == std::string::npos ? std::string::npos : end - start);
        if (! item.empty())
            names.push_back (item);
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return names;
}

inline std::string bundlePath (const std::string& name)
{
    return std::string (ORVO_BUNDLE_DIR) + "/" + name + "_artefacts/" + ORVO_BUNDLE_CONFIG + "/VST3/" + name + ".vst3";
}

// The match is exact, and an unknown name gives null. The pointer refers to the static table, so
// callers must not delete it.
inline const Identity* identityOf (const std::string& name)
{
    for (const auto& i : identities())
        if (i.name == name)
            return &i;
    return nullptr;
}

} // namespace OrvoTest
