// What each plug-in costs per stereo frame through its processor, with oversampling off,
// 2x, 4x and 8x, beside the references it is judged against: a plain stereo gain loop (the
// floor), the framework's oversampler around an identity plug-in and JUCE's FIR oversampler.
#include "Harness.h"
#include "Signal.h"

#include "framework/Oversampler.h"
#include "plugins/Amplet/Amplet.h"
#include "plugins/Cantoro/Cantoro.h"
#include "plugins/Ferrolo/Ferrolo.h"
#include "plugins/Gaugra/Gaugra.h"
#include "plugins/Holdrin/Holdrin.h"
#include "plugins/Lispara/Lispara.h"
#include "plugins/Morphiq/Morphiq.h"
#include "plugins/Processor.h"
#include "plugins/Sibilo/Sibilo.h"
#include "plugins/Sievra/Sievra.h"
#include "plugins/Squamer/Squamer.h"
#include "plugins/Tonalis/Tonalis.h"
#include "plugins/Trisectra/Trisectra.h"
#include "plugins/Voltaro/Voltaro.h"

#include <juce_dsp/juce_dsp.h>
#include <juce_events/juce_events.h>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <stdexcept>
#include <utility>

namespace
{
using namespace OrvoBench;

// Host parameter values by identifier, each in the parameter's own range.
using Settings = std::vector<std::pair<juce::String, float>>;

// One plug-in of the table. create builds a fresh processor on each call, so the eight cells main
// makes from an entry (default and hard, in four columns) share no state.
struct PluginEntry
{
    // Also the start of the row name, such as "Amplet default", which main looks up by exact text
    // for its goals.
    juce::String name;
    std::function<std::unique_ptr<OvPluginAudioProcessorBase>()> create;
    // Applied in list order through setParameter; an identifier the plug-in lacks throws there.
    Settings hard; // a setting where the plug-in works hard
};

// P survives only inside the captureless lambda, so plug-ins of different types fit one vector
// behind the common base class.
template <typename P>
PluginEntry plugin (Settings hard)
{
    return { P::pluginName, []
             { return std::unique_ptr<OvPluginAudioProcessorBase> (new OvPluginAudioProcessor<P>()); },
             std::move (hard) };
}

// The plug-ins measured, one line each. The hard settings turn the detector filters and
// the lookahead on and put the threshold where the signal's level swings across it.
std::vector<PluginEntry> pluginEntries()
{
    // The order here is the order of the table and of the list of hard settings, since main's
    // stable sort keeps it.
    return {
        plugin<Amplet> ({ { "Gain", -6.0f } }),
        plugin<Holdrin> ({ { "Threshold", -24.0f }, { "Range", -60.0f }, { "Attack", 5.0f }, { "Release", 100.0f }, { "SC_HPF", 100.0f }, { "SC_LPF", 8000.0f }, { "Lookahead", 5.0f } }),
        plugin<Squamer> ({ { "Threshold", -24.0f }, { "Ratio", 4.0f }, { "Attack", 10.0f }, { "Release", 100.0f }, { "SC_HPF", 100.0f }, { "SC_Boost_Gain", 6.0f }, { "Lookahead", 5.0f } }),
        plugin<Sibilo> ({ { "Threshold", -40.0f }, { "Lookahead", 5.0f } }),
        plugin<Lispara> ({ { "Threshold", 0.0f }, { "Frequency", 2000.0f }, { "Attack", 5.0f } }),
        plugin<Trisectra> ({ { "Low_Threshold", -30.0f }, { "Mid_Threshold", -30.0f }, { "High_Threshold", -30.0f } }),
        plugin<Morphiq> ({ { "kg:Low:Thresh", -30.0f }, { "kg:Low_Mid:Thresh", -30.0f }, { "kg:High_Mid:Thresh", -30.0f }, { "kg:High:Thresh", -30.0f } }),
        plugin<Tonalis> ({ { "HPF_Order", 4.0f }, { "LPF_Order", 4.0f }, { "kg:Low:Gain", 6.0f }, { "kg:Low_Mid:Gain", -6.0f }, { "kg:High_Mid:Gain", 3.0f }, { "kg:High:Gain", -3.0f } }),
        plugin<Sievra> ({ { "rb:HPF_Order:first", 0.0f }, { "rb:HPF_Order:fourth", 1.0f }, { "rb:LPF_Order:first", 0.0f }, { "rb:LPF_Order:fourth", 1.0f }, { "HPF_on", 1.0f }, { "LPF_on", 1.0f } }),
        plugin<Voltaro> ({ { "Drive", 12.0f } }),
        plugin<Ferrolo> ({ { "Feedback", 50.0f }, { "Mod", 1.0f }, { "Noise", -60.0f } }),
        plugin<Cantoro> ({ { "Depth", 100.0f }, { "Rate", 1.0f } }),
        plugin<Gaugra> ({ { "RMS_Time", 1000.0f } }),
    };
}

juce::String describe (const Settings& settings)
{
    juce::StringArray parts;
    for (const auto& [id, value] : settings)
        parts.add (id + " " + juce::String (value));
    return parts.joinIntoString (", ");
}

// Takes the value in the parameter's own units, as Settings holds it.
void setParameter (OvPluginAudioProcessorBase& processor, const juce::String& id, float value)
{
    // A misspelt identifier yields a null pointer. Throwing stops the program before any timing,
    // where going on would measure the wrong setting under the row's name.
    auto* p = processor.valueTreeState.getParameter (id);
    if (p == nullptr)
        throw std::runtime_error ("no parameter " + id.toStdString() + " in " + processor.getName().toStdString());
    // The host interface takes values normalised to 0..1: in a linear range of 0 to 10, a value of
    // 5 is passed as 0.5.
    p->setValueNotifyingHost (p->convertTo0to1 (value));
}

// What one cell's process function needs between blocks. It lives on the heap at a fixed address,
// so the function can hold a plain pointer while the Case around it is moved or copied.
struct ProcessorCase
{
    std::unique_ptr<OvPluginAudioProcessorBase> processor;
    juce::MidiBuffer midi;
};

// Builds one cell: a new processor, prepared first, then given its settings and its oversampling
// column. The first block, where these take effect, belongs to the harness's warm-up and so stays
// out of the timed figures.
Case processorCase (const PluginEntry& entry, const juce::String& setting, const Settings& settings, int column,
                    const Options& options)
{
    auto owner = std::make_shared<ProcessorCase>();
    owner->processor = entry.create();
    auto& processor = *owner->processor;
    // The harness fills exactly options.block frames each time, so no block is longer than what is
    // announced here.
    processor.prepareToPlay (options.rate, options.block);
    for (const auto& [id, value] : settings)
        setParameter (processor, id, value);
    // The column number is the parameter's value: 0 off, 1 2x, 2 4x, 3 8x. Set last, it wins over
    // an "Oversampling" entry in the settings.
    setParameter (processor, "Oversampling", static_cast<float> (column));
    // The processor applies the changed parameters at the start of the first block.

    Case c;
    c.row = (entry.name + " " + setting).toStdString();
    c.column = column;
    // The plain pointer avoids a cycle or a second owner; c.owner keeps the object alive as long
    // as any copy of the Case exists.
    c.process = [p = owner.get()] (juce::AudioBuffer<float>& buffer)
    { p->processor->processBlock (buffer, p->midi); };
    // Must follow the capture above, because the move leaves owner empty. As shared_ptr<void> it
    // still destroys a ProcessorCase, since the deleter was fixed by make_shared.
    c.owner = std::move (owner);
    return c;
}

// The floor: what any stereo plug-in must at least do to its buffers.
__attribute__ ((noinline)) void gainLoop (float* left, float* right, int n, float gain)
{
    // One pass per channel, each over a contiguous array, which a compiler can readily vectorise.
    for (int k = 0; k < n; ++k)
        left[k] *= gain;
    for (int k = 0; k < n; ++k)
        right[k] *= gain;
}

// The row names serve as keys: the filter, the sort and the goals in main compare them as whole
// strings, so they are shared constants.
const std::string floorRow = "plain stereo gain loop (floor)";
const std::string oversamplerRow = "Oversampler, identity plug-in";
const std::string juceRow = "juce::dsp::Oversampling FIR max";

// Needs no state, so owner stays empty, and column stays 0, where main looks for the floor.
Case floorCase()
{
    Case c;
    c.row = floorRow;
    c.process = [] (juce::AudioBuffer<float>& buffer)
    {
        const juce::ScopedNoDenormals noDenormals;
        // A gain of 0.5 leaves a quarter of the power, so this row reads 10 log10 (0.25) = -6.02
        // dB with every block counted as attenuated: a quick check of the two level columns.
        gainLoop (buffer.getWritePointer (0), buffer.getWritePointer (1), buffer.getNumSamples(), 0.5f);
    };
    return c;
}

struct Identity
{
    Orvo::Stereo<float> process (const Orvo::Stereo<float>& x) { return x; }
};

// The oversampler is given the address of its neighbour, so a copied or moved object would still
// point at the old identity. make_shared builds it in place and it stays there.
struct OversamplerCase
{
    Identity identity;
    Orvo::Oversampler<Identity> oversampler { &identity };
};

// The framework's oversampler alone: one round trip per frame around a plug-in that does nothing.
Case oversamplerCase (int column, const Options& options)
{
    auto owner = std::make_shared<OversamplerCase>();
    // Modes count one higher than columns: column 1 (2x) is mode 2, column 3 (8x) is mode 4.
    owner->oversampler.mode = column + 1;
    owner->oversampler.prepare (static_cast<float> (options.rate));

    Case c;
    c.row = oversamplerRow;
    c.column = column;
    c.process = [o = owner.get()] (juce::AudioBuffer<float>& buffer)
    {
        const juce::ScopedNoDenormals noDenormals;
        auto* left = buffer.getWritePointer (0);
        auto* right = buffer.getWritePointer (1);
        for (int k = 0, n = buffer.getNumSamples(); k < n; ++k)
        {
            // Both channels are read before either is written, since the block is processed in
            // place.
            const auto y = o->oversampler.run ({ left[k], right[k] });
            left[k] = y.left;
            right[k] = y.right;
        }
    };
    c.owner = std::move (owner);
    return c;
}

// JUCE's oversampler: half-band FIR equiripple stages at maximum quality, up and down.
Case juceOversamplingCase (int column, const Options& options)
{
    using Oversampling = juce::dsp::Oversampling<float>;
    // Two channels; the second argument is an exponent, so column 3 gives 2^3 = 8x. The last two
    // select maximum quality and no rounding of the latency to whole samples.
    auto owner = std::make_shared<Oversampling> (2, static_cast<size_t> (column), Oversampling::filterHalfBandFIREquiripple, true, false);
    // Allocates the internal buffers for the longest block, which has to happen before the first
    // processSamplesUp.
    owner->initProcessing (static_cast<size_t> (options.block));

    Case c;
    c.row = juceRow;
    c.column = column;
    c.process = [o = owner.get()] (juce::AudioBuffer<float>& buffer)
    {
        const juce::ScopedNoDenormals noDenormals;
        // A view of the first two channels only, matching the two the oversampler was built for;
        // the side chain stays out.
        juce::dsp::AudioBlock<float> block (buffer.getArrayOfWritePointers(), 2, static_cast<size_t> (buffer.getNumSamples()));
        // The returned block refers to the oversampler's own memory, which processSamplesDown
        // reads back. Leaving it untouched makes the round trip an identity, comparable with
        // oversamplerCase.
        const auto up = o->processSamplesUp (block);
        juce::ignoreUnused (up);
        o->processSamplesDown (block);
    };
    c.owner = std::move (owner);
    return c;
}

// The result points into the vector, so it holds only until cases are added, removed or sorted. A
// null pointer means the cell was never built or --only dropped it.
const Case* find (const std::vector<Case>& cases, const std::string& row, int column)
{
    for (const auto& c : cases)
        if (c.row == row && c.column == column)
            return &c;
    return nullptr;
}

void printTable (const std::vector<Case>& cases, double floorNs)
{
    std::vector<std::string> rows;
    for (const auto& c : cases)
        if (std::find (rows.begin(), rows.end(), c.row) == rows.end())
            rows.push_back (c.row);

    // The floor row is never filtered out and its name has 30 characters, so the 29 of the heading
    // always fit.
    std::size_t width = 0;
    for (const auto& r : rows)
        width = std::max (width, r.size());

    std::printf ("%-*s", static_cast<int> (width), "ns per stereo frame (x floor)");
    for (int col = 0; col < columnCount; ++col)
        std::printf ("  %17s", columnNames[col]);
    std::printf ("  %9s %8s\n", "out/in dB", "gain<-1dB");

    for (const auto& r : rows)
    {
        std::printf ("%-*s", static_cast<int> (width), r.c_str());
        // The leftmost cell present supplies the two level columns. For the oversampler rows,
        // which have no "off" cell, that is 2x unless --only removed it.
        const Case* first = nullptr;
        for (int col = 0; col < columnCount; ++col)
        {
            const auto* c = find (cases, r, col);
            if (c == nullptr)
            {
                std::printf ("  %17s", "-");
                continue;
            }
            if (first == nullptr)
                first = c;
            const double ns = c->median();
            std::printf ("  %9.2f (%5.1fx)", ns, ns / floorNs);
        }
        if (first != nullptr && first->blocks > 0)
            std::printf ("  %9.2f %7.0f%%", first->gainDb(), 100.0 * first->blocksAttenuated / first->blocks);
        std::printf ("\n");
    }
}

// NaN, printed as such, where --only has dropped either cell.
double ratio (const std::vector<Case>& cases, const std::string& rowA, int colA, const std::string& rowB, int colB)
{
    const auto* a = find (cases, rowA, colA);
    const auto* b = find (cases, rowB, colB);
    return a != nullptr && b != nullptr ? a->median() / b->median() : std::nan ("");
}

void usage()
{
    std::printf ("usage: orvo_bench [--brief] [--runs N] [--seconds S] [--warmup S] [--only TEXT] [--block N] [--rate R]\n"
                 "                  [--peers FILE]\n"
                 "  --brief      a quick run (a few seconds) that only checks everything works\n"
                 "  --runs N     timed runs per case, the figure is their median (default 9)\n"
                 "  --seconds S  seconds of audio per timed run (default 1)\n"
                 "  --warmup S   seconds of audio per case before timing (default 2)\n"
                 "  --only TEXT  only the cells whose row and column contain TEXT, and the floor, e.g. for a\n"
                 "               profiler: --only \"Holdrin hard off\"\n"
                 "  --block N    frames per block (default 512)\n"
                 "  --rate R     base sample rate in Hz, up to 192000 (default 48000)\n"
                 "  --peers FILE a summary of the peer kit (its summary.md) printed after the table\n");
}
} // namespace

// Checks the arguments, builds every case, filters and sorts them, and only then runs and prints.
// Returns 0 after a run or a request for help, 1 if a case cannot be built, 2 for bad arguments.
int main (int argc, char** argv)
{
    // The processors' parameter trees run timers: they need a message manager.
    const juce::ScopedJuceInitialiser_GUI juceInitialiser;

    Options options;
    options.warmupSeconds = 2.0;
    std::string only, peersFile;
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        // An option given last without its value matches no branch below and ends in the usage
        // text.
        const bool hasValue = i + 1 < argc;
        if (arg == "--brief")
        {
            // Options apply in order, so "--brief --runs 5" makes 5 runs and "--runs 5 --brief"
            // makes 3. At the default rate and block, 0.05 s is 4 whole blocks (2400 / 512,
            // rounded down).
            options.runs = 3;
            options.seconds = 0.05;
            options.warmupSeconds = 0.05;
        }
        else if (arg == "--runs" && hasValue)
            options.runs = std::max (1, std::atoi (argv[++i]));
        else if (arg == "--seconds" && hasValue)
            options.seconds = std::atof (argv[++i]);
        else if (arg == "--warmup" && hasValue)
            options.warmupSeconds = std::atof (argv[++i]);
        else if (arg == "--only" && hasValue)
            only = argv[++i];
        else if (arg == "--block" && hasValue)
            options.block = std::atoi (argv[++i]);
        else if (arg == "--rate" && hasValue)
            options.rate = std::atof (argv[++i]);
        else if (arg == "--peers" && hasValue)
            peersFile = argv[++i];
        else
        {
            usage();
            return arg == "--help" || arg == "-h" ? 0 : 2;
        }
    }

    // The base sensors of the framework hold 1 ms at up to 192 kHz.
    if (options.block < 1 || options.block > 16384 || ! (options.rate >= 8000.0 && options.rate <= 192000.0))
    {
        // The rate test is a negated range, so NaN is refused too; a block size that is not a
        // number parses as 0 and is refused as well.
        std::fprintf (stderr, "orvo_bench: --block takes 1 to 16384 frames, --rate 8000 to 192000 Hz\n");
        return 2;
    }
    std::string peers;
    // Read before the timing, so a wrong path fails at once and not after a long run.
    if (! peersFile.empty())
    {
        const juce::File file (juce::File::getCurrentWorkingDirectory().getChildFile (peersFile));
        if (! file.existsAsFile())
        {
            std::fprintf (stderr, "orvo_bench: no peer summary %s\n", peersFile.c_str());
            return 2;
        }
        peers = file.loadFileAsString().toStdString();
    }

    // Ten seconds, at least 80000 frames, so even the longest block fits. At 48 kHz a case takes
    // 937 blocks of 512 and then starts over, dropping the last 256 frames.
    const auto signal = makeSignal (options.rate, 10 * static_cast<int> (options.rate));
    const auto plugins = pluginEntries();

    std::vector<Case> cases;
    try
    {
        cases.push_back (floorCase());
        // From column 1, as an oversampler that is off has nothing to measure.
        for (int col = 1; col < columnCount; ++col)
            cases.push_back (juceOversamplingCase (col, options));
        for (int col = 1; col < columnCount; ++col)
            cases.push_back (oversamplerCase (col, options));
        for (const auto& p : plugins)
            for (int col = 0; col < columnCount; ++col)
            {
                cases.push_back (processorCase (p, "default", {}, col, options));
                cases.push_back (processorCase (p, "hard", p.hard, col, options));
            }
    }
    catch (const std::exception& e)
    {
        std::fprintf (stderr, "orvo_bench: %s\n", e.what());
        return 1;
    }

    if (! only.empty())
        std::erase_if (cases, [&] (const Case& c)
                       {
            // The match is a case-sensitive substring of, for example, "Holdrin hard off"; "2x"
            // alone keeps that column of every row. The floor always stays, because each ratio in
            // the table divides by it.
            const auto cell = c.row + " " + columnNames[c.column];
            return c.row != floorRow && cell.find (only) == std::string::npos; });

    // Plug-in rows grouped by plug-in: default then hard, whatever order they were built in.
    std::stable_sort (cases.begin(), cases.end(), [] (const Case& a, const Case& b)
                      {
        // Reference rows first, then all plug-ins as one group, whose building order the stable
        // sort preserves.
        const auto group = [] (const Case& c) { return c.row == floorRow ? 0 : c.row == juceRow ? 1 : c.row == oversamplerRow ? 2 : 3; };
        return group (a) < group (b); });

    std::printf ("Orvo benchmark: %s, %.0f Hz, blocks of %d, in place; %s build\n",
                 juce::SystemStats::getCpuModel().toRawUTF8(), options.rate, options.block,
#ifdef NDEBUG
                 "release"
#else
                 "DEBUG (figures meaningless)"
#endif
    );
    // The signal's figures are literal text that repeats makeSignal's default arguments; a change
    // there has to be made here too.
    std::printf ("input: pink noise, 0.7 Hz tremolo of 90%% depth, peak -3 dBFS; median of %d runs of %.2f s "
                 "after %.2f s warm-up, round-robin\n",
                 options.runs, options.seconds, options.warmupSeconds);
    // Shows the heading before the long run even where the output is buffered, as in a pipe.
    std::fflush (stdout);

    // The harness keeps a reference to the signal, which must outlive it, but its own copy of the
    // options.
    Harness harness (signal, options);
    harness.run (cases);

    // Never null: the filter keeps this cell, and at least one timed run gives it a median.
    const auto* floor = find (cases, floorRow, 0);
    const double floorNs = floor->median();
    std::printf ("\n");
    printTable (cases, floorNs);

    std::printf ("\nhard settings:\n");
    for (const auto& p : plugins)
        std::printf ("  %s: %s\n", p.name.toRawUTF8(), describe (p.hard).toRawUTF8());
    std::printf ("out/in dB and gain<-1dB: output level against the input over the warm-up, and the share of\n"
                 "blocks more than 1 dB below the input, with oversampling off (dynamics at work)\n");

    std::printf ("\ngoals (ratios of this run):\n");
    std::printf ("  framework: Amplet default, off / floor       = %6.2f  (goal <= 2)\n",
                 ratio (cases, "Amplet default", 0, floorRow, 0));
    std::printf ("  oversampler: 8x round trip / JUCE 8x FIR     = %6.3f  (goal <= 0.25)\n",
                 ratio (cases, oversamplerRow, 3, juceRow, 3));
    std::printf ("  oversampler: 2x / JUCE 2x, 4x / JUCE 4x      = %6.3f, %.3f\n",
                 ratio (cases, oversamplerRow, 1, juceRow, 1), ratio (cases, oversamplerRow, 2, juceRow, 2));
    if (! peers.empty())
        std::printf ("\npeers, from %s (another program's run: set its figures beside ours as ratios to its floor):\n%s\n",
                     peersFile.c_str(), peers.c_str());
    juce::ignoreUnused (harness.result());
    // The goals are only printed; a missed one does not change the exit code.
    return 0;
}
