// A built bundle's library opened as a host opens it: dlopen, ModuleEntry, GetPluginFactory.
#pragma once

#include "Identity.h"

#include <pluginterfaces/base/ipluginbase.h>

#include <dlfcn.h>

#include <string>

namespace OrvoTest
{

// Construction reports no error: on a failed load the handle, the entered flag and the factory
// pointer keep their null or false defaults, so check getFactory before calling it.
struct Vst3Module
{
    explicit Vst3Module (const std::string& name)
    {
        const auto path = bundlePath (name) + "/Contents/x86_64-linux/" + name + ".so";
        handle = dlopen (path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr)
            return;
        using Entry = bool (*) (void*);
        // The VST 3 module entry on Linux takes the dlopen handle and must run before the factory
        // is fetched.
        if (auto entry = reinterpret_cast<Entry> (dlsym (handle, "ModuleEntry")))
            entered = entry (handle);
        getFactory = reinterpret_cast<GetFactoryProc> (dlsym (handle, "GetPluginFactory"));
    }
    ~Vst3Module()
    {
        if (handle == nullptr)
            return;
        using Exit = bool (*)();
        if (auto exit = reinterpret_cast<Exit> (dlsym (handle, "ModuleExit")))
            exit();
        // Unloading comes last, as ModuleExit is code inside the library.
        dlclose (handle);
    }
    // A copy would run ModuleExit and dlclose a second time on one handle.
    Vst3Module (const Vst3Module&) = delete;
    Vst3Module& operator= (const Vst3Module&) = delete;

    void* handle = nullptr;
    bool entered = false;
    GetFactoryProc getFactory = nullptr;
};

} // namespace OrvoTest
