// A minimal Windows VST 3 host: loads every built module as a host does, reads its factory,
// class and version information, creates both classes and processes audio through the
// audio processor. Runs under Wine; the exit code is the number of failed checks (capped).
#include "host/Identity.h"

#include <windows.h>

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstmessage.h>
#include <pluginterfaces/vst/vstspeaker.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

using namespace Steinberg;

namespace
{
// Shared by the checks below: expect() adds one for each check that does not hold, checkModule()
// compares nothing itself but leaves the count to main(), which reads it before and after a module
// and turns the total into the exit code.
int failures = 0;
// Prefix of the FAIL lines. It has to be set before a group of checks starts, or their failures
// are reported under the previous module's name.
std::string context;

// Records a failure and returns, so a failed check does not stop the run. Callers that cannot go
// on after a failure test the same condition again and return themselves. The text in what is
// built even when ok is true, so the calls inside it run on success too.
void expect (bool ok, const std::string& what)
{
    if (ok)
        return;
    ++failures;
    std::printf ("FAIL %s: %s\n", context.c_str(), what.c_str());
}

// Exact, case-sensitive comparison. Passing a char array from an SDK structure works through the
// conversion to std::string, which reads up to the terminating zero.
void expectEqual (const std::string& actual, const std::string& expected, const std::string& what)
{
    expect (actual == expected, what + " is \"" + actual + "\", expected \"" + expected + "\"");
}

// The version resource's file version of each deliverable.
const std::map<std::string, std::string> fileVersions {
    { "Holdrin", "0.1.0" },
    { "Ferrolo", "0.1.0" },
    { "Squamer", "0.1.0" },
    { "Morphiq", "0.1.36" },
    { "Sibilo", "0.1.0" },
    { "Tonalis", "0.1.36" },
    { "Sievra", "0.1.0" },
    { "Lispara", "0.1.38" },
    { "Voltaro", "0.1.0" },
    { "Trisectra", "0.1.0" },
    { "Cantoro", "0.1.36" },
    { "Gaugra", "0.1.0" },
    { "Amplet", "0.1.0" },
};

std::wstring widen (const std::string& s) { return { s.begin(), s.end() }; } // paths and texts are ASCII

// UTF-16 (char16 or wchar_t) to 8-bit; every text here is ASCII.
template <typename Char>
std::string narrow (const Char* s)
{
    std::string out;
    // Stops at the terminating zero, so s must be terminated. The cast keeps only the low byte of
    // each unit, which is lossless for ASCII alone.
    for (; *s != 0; ++s)
        out += static_cast<char> (*s);
    return out;
}

// The name appears twice, as the bundle and as the file inside it: for "Amplet" the result is the
// bundle path followed by /Contents/x86_64-win/Amplet.vst3.
std::string modulePath (const std::string& name)
{
    return OrvoTest::bundlePath (name) + "/Contents/x86_64-win/" + name + ".vst3";
}

using Uid = std::array<unsigned char, 16>;

// JUCE's scheme: ABCDEF01-9182FAEB (audio module) or ABCDEF01-1234ABCD (edit controller),
// then the manufacturer code "Orvo" and the plug-in code, laid out by the SDK's own
// INLINE_UID (COM byte order on Windows: 01 EF CD AB 82 91 EB FA | 34 12 CD AB).
Uid classId (bool controller, const std::string& code)
{
    // Packs four characters with the first in the highest byte: "Orvo" becomes 0x4F72766F. The
    // casts to unsigned char come before the widening so that a character above 0x7F could not
    // sign-extend into the other bytes. It reads c[0] to c[3], so a code needs four characters.
    const auto fourCC = [] (const char* c)
    {
        return static_cast<uint32> (static_cast<unsigned char> (c[0])) << 24 | static_cast<uint32> (static_cast<unsigned char> (c[1])) << 16
               | static_cast<uint32> (static_cast<unsigned char> (c[2])) << 8 | static_cast<uint32> (static_cast<unsigned char> (c[3]));
    };
    // This second word is the only part that differs between the two classes of one plug-in; the
    // plug-in code in the last word is what separates the plug-ins.
    const uint32 l2 = controller ? 0x1234ABCDu : 0x9182FAEBu;
    const TUID uid = INLINE_UID (0xABCDEF01u, l2, fourCC ("Orvo"), fourCC (code.c_str()));
    Uid id {};
    // A TUID is a plain array, which can be neither returned nor compared by value. The copy into
    // a std::array gives both, and the ordering that std::set needs.
    std::memcpy (id.data(), uid, 16);
    return id;
}

// Upper-case pairs separated by single spaces, such as "01 EF CD"; a size of 0 gives an empty
// string. digits holds two characters and the terminator, enough for any byte.
std::string hex (const void* bytes, size_t size)
{
    std::string out;
    char digits[4];
    for (size_t i = 0; i < size; ++i)
    {
        std::snprintf (digits, sizeof digits, "%02X", static_cast<const unsigned char*> (bytes)[i]);
        if (i > 0)
            out += ' ';
        out += digits;
    }
    return out;
}

// Compares the 16 bytes as they lie in memory, so the expected identifier must already be in the
// platform's byte order, as classId() delivers it.
void expectId (const TUID cid, const Uid& expected, const std::string& what)
{
    expect (std::memcmp (cid, expected.data(), 16) == 0,
            what + " is " + hex (cid, 16) + ", expected " + hex (expected.data(), 16));
}

// Returns null when the object does not offer the interface. A successful queryInterface adds a
// reference that belongs to the caller, so each non-null result needs its own release(), besides
// the one for the object it was asked from.
template <typename Interface>
Interface* query (FUnknown* object, const TUID iid)
{
    void* out = nullptr;
    return object->queryInterface (iid, &out) == kResultOk ? static_cast<Interface*> (out) : nullptr;
}

//==============================================================================
void checkVersionResource (const std::string& name)
{
    const auto path = widen (modulePath (name));
    DWORD handle = 0;
    // Returns 0 when there is no version information to read, in which case there is no buffer to
    // fill and the remaining checks are skipped.
    const DWORD size = GetFileVersionInfoSizeW (path.c_str(), &handle);
    expect (size > 0, "the module has a version resource");
    if (size == 0)
        return;
    // The VerQueryValueW calls below return pointers into this buffer, not copies, so it has to
    // outlive fixed, translations and value.
    std::vector<unsigned char> data (size);
    expect (GetFileVersionInfoW (path.c_str(), 0, size, data.data()) != 0, "GetFileVersionInfoW");

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    if (VerQueryValueW (data.data(), L"\\", reinterpret_cast<void**> (&fixed), &length) == 0 || fixed == nullptr)
    {
        expect (false, "fixed file information");
        return;
    }
    const auto& version = fileVersions.at (name);
    unsigned a = 0, b = 0, c = 0;
    // Splits the text into three numbers, so "0.1.36" gives a = 0, b = 1, c = 36.
    std::sscanf (version.c_str(), "%u.%u.%u", &a, &b, &c);
    expect (fixed->dwSignature == 0xFEEF04BD, "fixed file information signature");
    // Each DWORD holds two parts, the earlier one in the high word. For "0.1.36" the high DWORD
    // must be 1 and the low one 36 << 16 = 0x00240000. Comparing the whole low DWORD also requires
    // the fourth part to be 0.
    expect (fixed->dwFileVersionMS == ((a << 16) | b) && fixed->dwFileVersionLS == (c << 16),
            "fixed file version " + std::to_string (fixed->dwFileVersionMS >> 16) + "."
                + std::to_string (fixed->dwFileVersionMS & 0xFFFF) + "." + std::to_string (fixed->dwFileVersionLS >> 16)
                + "." + std::to_string (fixed->dwFileVersionLS & 0xFFFF) + ", expected " + version + ".0");
    // Only the binary product version is zero; the ProductVersion string checked further down
    // carries the same version as the file.
    expect (fixed->dwProductVersionMS == 0 && fixed->dwProductVersionLS == 0, "fixed product version is 0.0.0.0");

    // Matches the layout of an entry in the Translation value: two 16-bit words, language first.
    // Only the first entry is used.
    struct Translation
    {
        WORD language, codePage;
    };
    Translation* translations = nullptr;
    // For this binary value length counts bytes, so the comparison makes sure one whole entry is
    // there before it is read.
    if (VerQueryValueW (data.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**> (&translations), &length) == 0
        || length < sizeof (Translation))
    {
        expect (false, "a translation of the string table");
        return;
    }
    wchar_t table[64];
    // The string table is named by language and code page as four hex digits each: 0x0409 and
    // 0x04b0 give \StringFileInfo\040904b0\. That is 25 characters, well within the 64 of table.
    std::swprintf (table, 64, L"\\StringFileInfo\\%04x%04x\\", translations->language, translations->codePage);

    const std::pair<const wchar_t*, std::string> strings[] = {
        { L"CompanyName", "Orvo" },
        { L"FileDescription", name },
        { L"ProductName", name },
        { L"FileVersion", version },
        { L"ProductVersion", version },
    };
    // Each string is looked up on its own, so a missing one is reported by its key and the others
    // are still compared.
    for (const auto& [key, expected] : strings)
    {
        const auto query = std::wstring (table) + key;
        wchar_t* value = nullptr;
        UINT chars = 0;
        const bool found = VerQueryValueW (data.data(), query.c_str(), reinterpret_cast<void**> (&value), &chars) != 0 && value != nullptr;
        expect (found, "string " + narrow (key));
        if (found)
            expectEqual (narrow (value), expected, narrow (key));
    }
}

//==============================================================================
void checkFactory (IPluginFactory* factory, IPluginFactory* second, const OrvoTest::Identity& identity,
                   std::set<Uid>& allIds)
{
    const auto& name = identity.name;

    // Zeroed first, because the two structures are compared byte by byte below; bytes that
    // getFactoryInfo leaves untouched then match in both.
    PFactoryInfo info {}, secondInfo {};
    expect (factory->getFactoryInfo (&info) == kResultOk, "getFactoryInfo");
    second->getFactoryInfo (&secondInfo);
    expectEqual (info.vendor, "Orvo", "factory vendor");
    expectEqual (info.url, "", "factory URL");
    expectEqual (info.email, "", "factory e-mail");
    expect (info.flags == 16, "factory flags are 16, got " + std::to_string (info.flags));
    expect (std::memcmp (&info, &secondInfo, sizeof info) == 0, "both factories carry the same information");

    expect (factory->countClasses() == 2, "two classes, got " + std::to_string (factory->countClasses()));
    auto* f2 = query<IPluginFactory2> (factory, IPluginFactory2_iid);
    auto* f3 = query<IPluginFactory3> (factory, IPluginFactory3_iid);
    expect (f2 != nullptr && f3 != nullptr, "IPluginFactory2 and IPluginFactory3");
    if (f2 == nullptr || f3 == nullptr)
        return;

    const char* categories[] = { "Audio Module Class", "Component Controller Class" };
    // The order of the classes is part of what is checked: index 0 must be the audio module and
    // index 1 the edit controller. Each is read through three generations of the class
    // information, which must agree with each other.
    for (int32 i = 0; i < 2; ++i)
    {
        const auto cls = " (class " + std::to_string (i) + ")";
        // Worked out from the plug-in code rather than read from the module, so a changed
        // identifier shows up even if the factory reports it consistently.
        const auto expectedId = classId (i == 1, identity.code);

        PClassInfo c {};
        expect (factory->getClassInfo (i, &c) == kResultOk, "getClassInfo" + cls);
        expectId (c.cid, expectedId, "class identifier" + cls);
        expect (c.cardinality == 0x7FFFFFFF, "cardinality" + cls);
        expectEqual (c.category, categories[i], "category" + cls);
        expectEqual (c.name, name, "name" + cls);

        PClassInfo2 c2 {};
        expect (f2->getClassInfo2 (i, &c2) == kResultOk, "getClassInfo2" + cls);
        expectId (c2.cid, expectedId, "extended class identifier" + cls);
        expectEqual (c2.name, name, "extended name" + cls);
        expectEqual (c2.category, categories[i], "extended category" + cls);
        expect (c2.classFlags == 0, "class flags" + cls);
        expectEqual (c2.subCategories, identity.subCategory, "sub-categories" + cls);
        expectEqual (c2.vendor, "Orvo", "vendor" + cls);
        // This class version is the same for all deliverables and separate from the file versions
        // in fileVersions; changing one does not change the other.
        expectEqual (c2.version, "0.2.0", "version" + cls);
        expectEqual (c2.sdkVersion, "VST 3.8.0", "SDK version" + cls);

        PClassInfoW w {};
        expect (f3->getClassInfoUnicode (i, &w) == kResultOk, "getClassInfoUnicode" + cls);
        expectId (w.cid, expectedId, "UTF-16 class identifier" + cls);
        // In this structure the name, vendor and version texts are UTF-16 and go through narrow(),
        // while category and subCategories stay 8-bit and are compared directly.
        expectEqual (narrow (w.name), name, "UTF-16 name" + cls);
        expectEqual (w.category, categories[i], "UTF-16 category" + cls);
        expect (w.classFlags == 0, "UTF-16 class flags" + cls);
        expectEqual (w.subCategories, identity.subCategory, "UTF-16 sub-categories" + cls);
        expectEqual (narrow (w.vendor), "Orvo", "UTF-16 vendor" + cls);
        expectEqual (narrow (w.version), "0.2.0", "UTF-16 version" + cls);
        expectEqual (narrow (w.sdkVersion), "VST 3.8.0", "UTF-16 SDK version" + cls);

        // insert() reports false when the identifier is already in the set. allIds lives in main()
        // across all modules, so this catches a plug-in code used by two deliverables, which the
        // comparison with the expected identifier alone would accept.
        expect (allIds.insert (expectedId).second, "class identifier shared with another deliverable" + cls);
    }
    // Gives back the references query() added; the factory itself stays with checkModule().
    f3->release();
    f2->release();
}

//==============================================================================
// Creates the audio module and its controller by the identifiers the factory lists,
// connects them and runs a few blocks of a stereo test signal through
// IAudioProcessor::process.
void checkProcessing (IPluginFactory* factory, const OrvoTest::Identity& identity)
{
    // The identifiers are taken from the factory's own list, as a host would do it, and not from
    // classId().
    PClassInfo moduleClass {}, controllerClassInfo {};
    factory->getClassInfo (0, &moduleClass);
    factory->getClassInfo (1, &controllerClassInfo);
    Uid moduleId {}, controllerId {};
    std::memcpy (moduleId.data(), moduleClass.cid, 16);
    std::memcpy (controllerId.data(), controllerClassInfo.cid, 16);

    Vst::IComponent* component = nullptr;
    // The && makes createInstance run before component is tested, so the pointer is read only
    // after the call had its chance to set it. A success code with a null pointer counts as a
    // failure too.
    expect (factory->createInstance (reinterpret_cast<const char*> (moduleId.data()), Vst::IComponent_iid,
                                     reinterpret_cast<void**> (&component))
                    == kResultOk
                && component != nullptr,
            "create the audio module");
    if (component == nullptr)
        return;
    // No host context is passed here or to the controller below, so both classes have to
    // initialise without one.
    expect (component->initialize (nullptr) == kResultOk, "initialise the audio module");

    TUID controllerClass {};
    // A host finds the controller by asking the audio module for it. The answer must be the
    // identifier the factory lists as class 1, or the host would pair the module with something
    // else.
    expect (component->getControllerClassId (controllerClass) == kResultOk, "getControllerClassId");
    expectId (controllerClass, controllerId, "the audio module's edit controller (class 1)");

    Vst::IEditController* controller = nullptr;
    expect (factory->createInstance (reinterpret_cast<const char*> (controllerId.data()), Vst::IEditController_iid,
                                     reinterpret_cast<void**> (&controller))
                    == kResultOk
                && controller != nullptr,
            "create the edit controller");
    // Without a controller the audio checks still run. componentPoint is then queried but never
    // connected, and is released at the end all the same.
    Vst::IConnectionPoint* componentPoint = query<Vst::IConnectionPoint> (component, Vst::IConnectionPoint_iid);
    Vst::IConnectionPoint* controllerPoint = nullptr;
    if (controller != nullptr)
    {
        expect (controller->initialize (nullptr) == kResultOk, "initialise the edit controller");
        controllerPoint = query<Vst::IConnectionPoint> (controller, Vst::IConnectionPoint_iid);
        expect (componentPoint != nullptr && controllerPoint != nullptr, "both classes are connection points");
        if (componentPoint != nullptr && controllerPoint != nullptr)
        {
            // Connected in both directions, since each side only learns of the peer it is given.
            componentPoint->connect (controllerPoint);
            controllerPoint->connect (componentPoint);
        }
        expect (controller->getParameterCount() > 0, "the edit controller publishes the parameters");
    }

    // A second interface of the same component, not a new object: it holds its own reference, and
    // bus activation and setActive() still go through component.
    auto* processor = query<Vst::IAudioProcessor> (component, Vst::IAudioProcessor_iid);
    expect (processor != nullptr, "the audio module is an IAudioProcessor");
    if (processor != nullptr)
    {
        constexpr int32 blockSize = 256, blocks = 4;
        Vst::SpeakerArrangement stereoIn = Vst::SpeakerArr::kStereo, stereoOut = Vst::SpeakerArr::kStereo;
        // The order from here on is the one VST 3 prescribes: the bus arrangement and
        // setupProcessing come while the component is inactive, then setActive(true), then
        // setProcessing(true). The shutdown after the blocks undoes the last two in reverse.
        expect (processor->setBusArrangements (&stereoIn, 1, &stereoOut, 1) == kResultTrue, "stereo in, stereo out");
        expect (processor->canProcessSampleSize (Vst::kSample32) == kResultTrue, "32-bit samples");
        component->activateBus (Vst::kAudio, Vst::kInput, 0, true);
        component->activateBus (Vst::kAudio, Vst::kOutput, 0, true);

        Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, blockSize, 48000.0 };
        expect (processor->setupProcessing (setup) == kResultOk, "setupProcessing");
        expect (component->setActive (true) == kResultOk, "activate");
        processor->setProcessing (true);

        // Sized once and never resized, so the channel pointers taken from them below stay valid
        // for all blocks.
        std::vector<float> inL (blockSize), inR (blockSize), outL (blockSize), outR (blockSize);
        float* inputs[] = { inL.data(), inR.data() };
        float* outputs[] = { outL.data(), outR.data() };
        Vst::AudioBusBuffers inBus {}, outBus {};
        inBus.numChannels = outBus.numChannels = 2;
        inBus.channelBuffers32 = inputs;
        outBus.channelBuffers32 = outputs;

        // Parameter changes, events and the process context stay null, so the plug-in runs at its
        // default settings and has to cope without them.
        Vst::ProcessData data {};
        data.processMode = Vst::kRealtime;
        data.symbolicSampleSize = Vst::kSample32;
        data.numSamples = blockSize;
        data.numInputs = 1;
        data.numOutputs = 1;
        data.inputs = &inBus;
        data.outputs = &outBus;

        // Amplet at its default gain of 0 dB multiplies by exactly 1.
        const bool passesInput = identity.name == "Amplet";
        // Gathered over all samples of all blocks, so a bad output counts as one failed check
        // rather than as one per sample.
        bool finite = true, unchanged = true;
        for (int32 b = 0; b < blocks; ++b)
        {
            for (int32 k = 0; k < blockSize; ++k)
            {
                // Time runs on across the blocks, so the signal has no jump at their borders:
                // block 1 starts at frame 256, about 5.33 ms. The four blocks together last 1024
                // frames, about 21.3 ms.
                const double t = (b * blockSize + k) / 48000.0;
                // The channels differ in frequency, level and phase, so swapped or merged channels
                // cannot pass the comparison with the input.
                inL[static_cast<size_t> (k)] = static_cast<float> (0.5 * std::sin (2.0 * 3.141592653589793 * 1000.0 * t));
                inR[static_cast<size_t> (k)] = static_cast<float> (-0.25 * std::cos (2.0 * 3.141592653589793 * 250.0 * t));
            }
            // Neither input goes beyond 0.5 in magnitude, so samples that process() leaves
            // unwritten keep a 9 that cannot equal the input.
            std::fill (outL.begin(), outL.end(), 9.0f);
            std::fill (outR.begin(), outR.end(), 9.0f);
            expect (processor->process (data) == kResultOk, "process block " + std::to_string (b));
            for (size_t k = 0; k < static_cast<size_t> (blockSize); ++k)
            {
                finite = finite && std::isfinite (outL[k]) && std::isfinite (outR[k]);
                // The comparison is exact, without a tolerance, and is worked out for all plug-ins
                // but checked only where passesInput is set.
                unchanged = unchanged && outL[k] == inL[k] && outR[k] == inR[k];
            }
        }
        expect (finite, "the output is finite");
        if (passesInput)
            expect (unchanged, "the output equals the input");

        processor->setProcessing (false);
        expect (component->setActive (false) == kResultOk, "deactivate");
        processor->release();
    }

    if (controllerPoint != nullptr && componentPoint != nullptr)
    {
        // Both links are cut while both objects are still alive and initialised; terminating first
        // would leave a side connected to a peer that has shut down.
        controllerPoint->disconnect (componentPoint);
        componentPoint->disconnect (controllerPoint);
    }
    if (controllerPoint != nullptr)
        controllerPoint->release();
    if (componentPoint != nullptr)
        componentPoint->release();
    if (controller != nullptr)
    {
        // terminate() answers initialize() and has to come before the last reference is given up,
        // as the pointer must not be used after that.
        controller->terminate();
        controller->release();
    }
    component->terminate();
    component->release();
}

//==============================================================================
void checkModule (const std::string& name, std::set<Uid>& allIds)
{
    // Set before the first check, so that even an unknown name is reported under its own name.
    context = name;
    const auto* identity = OrvoTest::identityOf (name);
    // The lookup in fileVersions also guards checkVersionResource(), whose at() throws for a name
    // that is not in the map.
    expect (identity != nullptr && fileVersions.count (name) == 1, "a deliverable of the identity table");
    if (identity == nullptr || fileVersions.count (name) == 0)
        return;

    // Reads the resource from the file on disk, so its results are reported even when the module
    // cannot be loaded.
    checkVersionResource (name);

    const auto path = widen (modulePath (name));
    HMODULE module = LoadLibraryW (path.c_str());
    expect (module != nullptr, "LoadLibrary " + modulePath (name) + " (error " + std::to_string (GetLastError()) + ")");
    if (module == nullptr)
        return;

    using EntryProc = bool (*)();
    // GetProcAddress gives null for a name that is not exported. All three entry points are
    // required before any of them is called.
    const auto initDll = reinterpret_cast<EntryProc> (reinterpret_cast<void*> (GetProcAddress (module, "InitDll")));
    const auto exitDll = reinterpret_cast<EntryProc> (reinterpret_cast<void*> (GetProcAddress (module, "ExitDll")));
    const auto getFactory = reinterpret_cast<GetFactoryProc> (reinterpret_cast<void*> (GetProcAddress (module, "GetPluginFactory")));
    expect (initDll != nullptr && exitDll != nullptr && getFactory != nullptr, "InitDll, ExitDll and GetPluginFactory");

    if (initDll != nullptr && exitDll != nullptr && getFactory != nullptr)
    {
        // InitDll has to run before the factory is asked for, and ExitDll only after all
        // references to it are released.
        expect (initDll(), "InitDll returns true");

        // JUCE's wrapper hands out one reference-counted factory; each call adds a reference.
        IPluginFactory* factory = getFactory();
        // addRef() and release() return the new count, so an object held once gives 2 and then 1
        // and ends as it began. This has to happen before the second getFactory() call, which
        // raises the count itself.
        if (factory != nullptr)
            expect (factory->addRef() == 2 && factory->release() == 1, "the first factory has a reference count of 1");
        IPluginFactory* second = getFactory();
        expect (factory != nullptr && second != nullptr, "GetPluginFactory returns a factory");
        if (factory != nullptr && second != nullptr)
        {
            checkFactory (factory, second, *identity, allIds);
            checkProcessing (factory, *identity);
        }
        // One release for each getFactory() call, also when the checks were skipped because only
        // one of the two calls gave a factory.
        if (second != nullptr)
            second->release();
        if (factory != nullptr)
            factory->release();

        expect (exitDll(), "ExitDll returns true");
    }
    // Last of all, since unloading removes the code behind every pointer obtained from the module.
    FreeLibrary (module);
}
}

int main()
{
    const auto names = OrvoTest::builtPlugins();
    std::set<Uid> allIds;
    for (const auto& name : names)
    {
        // Comparing the count before and after tells whether this module added failures, without
        // checkModule() having to return a result.
        const int before = failures;
        checkModule (name, allIds);
        std::printf ("%s %s\n", failures == before ? "ok  " : "FAIL", name.c_str());
    }
    context = "all";
    // With no modules the loop does nothing and the count stays 0; this check makes such a run
    // exit with 1 instead of passing.
    expect (! names.empty(), "at least one module was built");
    std::printf ("%zu modules, %d failed checks\n", names.size(), failures);
    // Capped because an exit status may keep only its low 8 bits, where 256 failures would read as
    // 0, a success. With 137 failures the result is 100, while the line printed above still shows
    // 137.
    return failures > 100 ? 100 : failures;
}
