// The raw VST 3 boundary: open each built bundle's library, ask for its factory and read the
// factory and class information in 8-bit and UTF-16 form.
#include "Vst3Module.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <set>

using namespace Steinberg;
using Module = OrvoTest::Vst3Module;

namespace
{
// Opens bundles without JUCE's hosting and compares what their class factories report with the
// identity table. classId() rebuilds the expected identifier from a plug-in's code; the
// parameterised test checks it in the three forms of class information, and a later test collects
// the identifiers of the built plug-ins in one set to find clashes. The last test checks that two
// internal symbols cannot be looked up from outside. Each test keeps its Module in scope while it
// uses the factory or handle taken from it.
std::string fromUtf16 (const char16* s)
{
    std::string out;
    for (; *s != 0; ++s)
        out += static_cast<char> (*s); // every identity text is ASCII
    return out;
}

// JUCE's scheme: the 128-bit identifier ABCDEF01-9182FAEB (audio module) or ABCDEF01-1234ABCD
// (edit controller), then the manufacturer code "Orvo" and the plug-in code, laid out
// in the platform's byte order by the SDK's own INLINE_UID.
std::array<unsigned char, 16> classId (bool controller, const std::string& code)
{
    // Packs four characters with the first in the highest byte: "Orvo" becomes 0x4F72766F. The
    // cast through unsigned char stops a negative char from spreading its sign into the higher
    // bytes. The text must have at least four characters.
    auto fourCC = [] (const char* c)
    {
        return static_cast<uint32> (static_cast<unsigned char> (c[0])) << 24 | static_cast<uint32> (static_cast<unsigned char> (c[1])) << 16
               | static_cast<uint32> (static_cast<unsigned char> (c[2])) << 8 | static_cast<uint32> (static_cast<unsigned char> (c[3]));
    };
    // This second word alone separates a plug-in's two classes; the fourth separates one plug-in
    // from another.
    const uint32 l2 = controller ? 0x1234ABCDu : 0x9182FAEBu;
    const TUID uid = INLINE_UID (0xABCDEF01u, l2, fourCC ("Orvo"), fourCC (code.c_str()));
    // A TUID is a plain array, which a function cannot return. The std::array copy can be returned
    // and also has the ordering that std::set needs.
    std::array<unsigned char, 16> id {};
    std::memcpy (id.data(), uid, 16);
    return id;
}

// Success adds a reference that the caller must release; failure gives null. Interface and iid
// must name the same interface, because the cast from void* cannot check it.
template <typename Interface>
Interface* query (IPluginFactory* f, const TUID iid)
{
    void* out = nullptr;
    return f->queryInterface (iid, &out) == kResultOk ? static_cast<Interface*> (out) : nullptr;
}
}

class Vst3Factory : public testing::TestWithParam<std::string>
{};

TEST_P (Vst3Factory, DescribesTheDeliverableAsTheIdentityTableSays)
{
    const auto name = GetParam();
    const auto* identity = OrvoTest::identityOf (name);
    // A built plug-in with no entry in the table stops here, before the loop reads through the
    // pointer.
    ASSERT_NE (identity, nullptr) << name;

    Module module (name);
    ASSERT_NE (module.handle, nullptr) << dlerror();
    ASSERT_TRUE (module.entered);
    ASSERT_NE (module.getFactory, nullptr);

    // JUCE's wrapper hands out one reference-counted factory; each call adds a reference.
    IPluginFactory* factory = module.getFactory();
    IPluginFactory* second = module.getFactory();
    ASSERT_NE (factory, nullptr);
    ASSERT_NE (second, nullptr);

    PFactoryInfo info {};
    ASSERT_EQ (factory->getFactoryInfo (&info), kResultOk);
    EXPECT_STREQ (info.vendor, "Orvo");
    EXPECT_STREQ (info.url, "");
    EXPECT_STREQ (info.email, "");
    EXPECT_EQ (info.flags, 16);

    PFactoryInfo secondInfo {};
    second->getFactoryInfo (&secondInfo);
    // Compares whole structures, including bytes after the string terminators. Both start zeroed,
    // so bytes the factory leaves alone are equal.
    EXPECT_EQ (std::memcmp (&info, &secondInfo, sizeof info), 0);

    ASSERT_EQ (factory->countClasses(), 2);
    auto* f2 = query<IPluginFactory2> (factory, IPluginFactory2_iid);
    auto* f3 = query<IPluginFactory3> (factory, IPluginFactory3_iid);
    ASSERT_NE (f2, nullptr);
    ASSERT_NE (f3, nullptr);

    const char* categories[] = { "Audio Module Class", "Component Controller Class" };
    for (int32 i = 0; i < 2; ++i)
    {
        PClassInfo c {};
        ASSERT_EQ (factory->getClassInfo (i, &c), kResultOk);
        // The order is part of the check: index 0 must be the audio module and index 1 its
        // controller, as in categories.
        const auto expectedId = classId (i == 1, identity->code);
        EXPECT_EQ (std::memcmp (c.cid, expectedId.data(), 16), 0) << name << " class " << i;
        EXPECT_EQ (c.cardinality, 0x7FFFFFFF);
        EXPECT_STREQ (c.category, categories[i]);
        EXPECT_STREQ (c.name, name.c_str());

        PClassInfo2 c2 {};
        ASSERT_EQ (f2->getClassInfo2 (i, &c2), kResultOk);
        EXPECT_EQ (std::memcmp (c2.cid, expectedId.data(), 16), 0);
        EXPECT_STREQ (c2.name, name.c_str());
        EXPECT_STREQ (c2.category, categories[i]);
        EXPECT_EQ (c2.classFlags, 0u);
        EXPECT_STREQ (c2.subCategories, identity->subCategory.c_str());
        EXPECT_STREQ (c2.vendor, "Orvo");
        EXPECT_STREQ (c2.version, "0.2.0");
        EXPECT_STREQ (c2.sdkVersion, "VST 3.8.0");

        // Only name, vendor, version and sdkVersion are UTF-16 in this structure; category and
        // subCategories stay 8-bit, hence the two kinds of comparison.
        PClassInfoW w {};
        ASSERT_EQ (f3->getClassInfoUnicode (i, &w), kResultOk);
        EXPECT_EQ (std::memcmp (w.cid, expectedId.data(), 16), 0);
        EXPECT_EQ (fromUtf16 (w.name), name);
        EXPECT_STREQ (w.category, categories[i]);
        EXPECT_EQ (w.classFlags, 0u);
        EXPECT_STREQ (w.subCategories, identity->subCategory.c_str());
        EXPECT_EQ (fromUtf16 (w.vendor), "Orvo");
        EXPECT_EQ (fromUtf16 (w.version), "0.2.0");
        EXPECT_EQ (fromUtf16 (w.sdkVersion), "VST 3.8.0");
    }

    // Balances four references: two from getFactory and two from query.
    f3->release();
    f2->release();
    second->release();
    factory->release();
}

TEST (Vst3Identity, BuiltClassIdentifiersAreUniqueAndDifferOnlyInThePluginCode)
{
    // Declared outside the loop so that identifiers are compared across plug-ins as well as within
    // one. A repeated identifier makes insert return false in second.
    std::set<std::array<unsigned char, 16>> ids;
    for (const auto& name : OrvoTest::builtPlugins())
    {
        Module module (name);
        ASSERT_NE (module.getFactory, nullptr) << name;
        auto* factory = module.getFactory();
        for (int32 i = 0; i < factory->countClasses(); ++i)
        {
            PClassInfo c {};
            factory->getClassInfo (i, &c);
            std::array<unsigned char, 16> id {};
            std::memcpy (id.data(), c.cid, 16);
            EXPECT_TRUE (ids.insert (id).second) << name;
            EXPECT_EQ (std::memcmp (id.data(), classId (i == 1, OrvoTest::identityOf (name)->code).data(), 16), 0) << name;
        }
        // Released before the module goes out of scope at the end of this pass.
        factory->release();
    }
}

TEST (Vst3Exports, OnlyTheEntryPointsAreExported)
{
    for (const auto& name : OrvoTest::builtPlugins())
    {
        Module module (name);
        // Needed before the lookups: on Linux a null handle makes dlsym search the whole process,
        // so its answer would say nothing about this bundle.
        ASSERT_NE (module.handle, nullptr) << name;
        // Framework symbols stay inside the library.
        EXPECT_EQ (dlsym (module.handle, "_ZN4Orvo6Plugin10applySpecsEv"), nullptr) << name;
        // C++ functions are exported under their mangled names, so the lookup must use that
        // spelling, parameter types included. A null result is the pass.
        EXPECT_EQ (dlsym (module.handle, "_ZN4Orvo13replaceBlanksENSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE"), nullptr) << name;
    }
}

INSTANTIATE_TEST_SUITE_P (Built, Vst3Factory, testing::ValuesIn (OrvoTest::builtPlugins()),
                          [] (const auto& param)
                          { return param.param; });
