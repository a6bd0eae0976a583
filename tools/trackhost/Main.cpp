// trackhost: plays brnnck.vst3 as a DAW would, twice around a saturator and an optional delay, and prints the
// levels at every point of the chain. Run without arguments for the options.

#include "BrowserProcess.h"
#include "Chain.h"
#include "KeyLog.h"
#include "PluginModule.h"
#include "Signals.h"

#include <juce_gui_extra/juce_gui_extra.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>

namespace
{
using namespace Brennick::TrackHost;

/** How long the two instances have to meet between loading and play, as in a DAW that opens a project. */
constexpr std::chrono::milliseconds settleTime{750};

// The defaults named here are held in Options and PlaySettings, so a change there needs the same
// change in this text.
constexpr auto usage = R"(usage: trackhost --plugin brnnck.vst3 [options]
  --help                  this text
  --input FILE.wav        play this file (mono files play on both channels)
  --sine HZ               or play a sine (default 1000)
  --noise                 or play white noise
  --level DBFS            peak level of the generated signal (default -12)
  --seconds S             length of the generated signal (default 2)
  --rate HZ               sample rate of the generated signal (default 48000)
  --block N               block size (default 512)
  --delay SAMPLES         put an unreported delay after the saturator
  --first ID=VALUE        set a parameter of the first instance, as text ("6" dB, "On"); repeatable
  --second ID=VALUE       the same for the second instance
  --output FILE.wav       where the result goes (default trackhost-out.wav)
  --no-editor             render only, even with a display
  --editor-seconds S      close the editors after S seconds (default: when their windows close)
  --editors WHICH         open the editors of "in", "out" or "both" instances (default both)
  --log-host-keys         print a "host-key" line for every key press that reaches an editor's window
  --log-parameters        print a "host-parameter" line for every parameter change an instance reports
  --keep-playing          play the signal on in a loop, in real time, while the editors are open
)";

// What the command line asks for. An empty input file means "generate a signal", an empty plugin
// file means the option was missing, and editorSeconds of 0 means that no timer closes the
// editors.
struct Options
{
    juce::File plugin, input, output{juce::File::getCurrentWorkingDirectory().getChildFile ("trackhost-out.wav")};
    double sineHz = 1000.0, levelDbfs = -12.0, seconds = 2.0;
    bool noise = false, editors = true, logHostKeys = false, logParameters = false, keepPlaying = false;
    PlaySettings settings;
    int delaySamples = 0;
    double editorSeconds = 0.0;
    juce::String editorsOf{"both"};
    juce::StringArray firstSettings, secondSettings;
};

// Walks the arguments once and checks the ranges afterwards. A repeated option overwrites its
// earlier value, except --first and --second, which collect theirs in order. The result depends on
// `error` being empty on entry, since a non-empty message is what marks failure at the end.
std::optional<Options> parse (const juce::StringArray& arguments, juce::String& error)
{
    Options options;
    // getChildFile() returns an absolute path unchanged and resolves a relative one against the
    // working directory, so both forms work.
    const auto path = [] (const juce::String& text)
    { return juce::File::getCurrentWorkingDirectory().getChildFile (text); };
    for (int i = 0; i < arguments.size(); ++i)
    {
        const auto& flag = arguments[i];
        // Lists the switches that stand alone. A new switch has to be added here as well as in the
        // chain below, or it would swallow the argument after it as its value.
        const auto takesValue = flag != "--noise" && flag != "--no-editor" && flag != "--log-host-keys" &&
                                flag != "--log-parameters" && flag != "--keep-playing";
        if (takesValue && i + 1 >= arguments.size())
        {
            error = flag + " needs a value";
            return std::nullopt;
        }
        // Advancing `i` here makes the loop skip the value, so "--block 256" takes one pass and
        // 256 is not read as a flag.
        const auto value = takesValue ? arguments[++i] : juce::String();
        if (flag == "--plugin")
            options.plugin = path (value);
        else if (flag == "--input")
            options.input = path (value);
        else if (flag == "--output")
            options.output = path (value);
        else if (flag == "--sine")
            options.sineHz = value.getDoubleValue();
        else if (flag == "--noise")
            options.noise = true;
        else if (flag == "--level")
            options.levelDbfs = value.getDoubleValue();
        else if (flag == "--seconds")
            options.seconds = value.getDoubleValue();
        else if (flag == "--rate")
            options.settings.sampleRate = value.getDoubleValue();
        else if (flag == "--block")
            options.settings.blockSize = value.getIntValue();
        else if (flag == "--delay")
            options.delaySamples = value.getIntValue();
        else if (flag == "--first")
            options.firstSettings.add (value);
        else if (flag == "--second")
            options.secondSettings.add (value);
        else if (flag == "--no-editor")
            options.editors = false;
        else if (flag == "--editor-seconds")
            options.editorSeconds = value.getDoubleValue();
        else if (flag == "--editors")
            options.editorsOf = value;
        else if (flag == "--log-host-keys")
            options.logHostKeys = true;
        else if (flag == "--log-parameters")
            options.logParameters = true;
        else if (flag == "--keep-playing")
            options.keepPlaying = true;
        else
        {
            error = "unknown option " + flag;
            return std::nullopt;
        }
    }
    // The first check that fails supplies the message. The delay limit of 7680000 samples is ten
    // seconds at the highest rate accepted here, 768000 Hz.
    if (options.plugin == juce::File())
        error = "which plug-in? --plugin is missing";
    else if (options.settings.sampleRate < 8000.0 || options.settings.sampleRate > 768000.0)
        error = "--rate must lie between 8000 and 768000";
    else if (options.settings.blockSize < 1 || options.settings.blockSize > 65536)
        error = "--block must lie between 1 and 65536";
    else if (options.seconds <= 0.0 || options.seconds > 3600.0)
        error = "--seconds must lie between 0 and 3600";
    else if (! juce::StringArray{"in", "out", "both"}.contains (options.editorsOf))
        error = "--editors must be in, out or both";
    else if (options.delaySamples < 0 || options.delaySamples > 10 * 768000)
        error = "--delay must lie between 0 and 7680000 samples";
    return error.isEmpty() ? std::optional<Options> (options) : std::nullopt;
}

// Reads the input file or generates the signal. It can change the options: a file's own sample
// rate replaces --rate, so this has to run before the settings are handed to the track, or the
// instances would be prepared for a different rate than the samples have.
std::optional<Audio> inputFor (Options& options, juce::String& error)
{
    if (options.input != juce::File())
    {
        auto audio = readWav (options.input, error);
        if (audio)
            options.settings.sampleRate = audio->sampleRate;
        return audio;
    }
    // With the defaults, 2 s at 48000 Hz give 96000 samples.
    const auto length = static_cast<int> (options.seconds * options.settings.sampleRate);
    Audio audio;
    audio.sampleRate = options.settings.sampleRate;
    audio.samples = options.noise ? makeNoise (options.levelDbfs, length)
                                  : makeSine (options.sineHz, options.levelDbfs, audio.sampleRate, length);
    return audio;
}

/** Applies "ID=VALUE" settings to an instance, the value read as the parameter's own text. */
bool applySettings (juce::AudioPluginInstance& instance, const juce::StringArray& settings, juce::String& error)
{
    for (const auto& setting : settings)
    {
        // Splits at the first "=", so the value may itself contain one. "gain = 6 dB" gives the ID
        // "gain" and the text "6 dB"; a setting without "=" gives an empty text and ends in the
        // error below. Settings applied before a bad one stay applied.
        const auto id = setting.upToFirstOccurrenceOf ("=", false, false).trim();
        const auto text = setting.fromFirstOccurrenceOf ("=", false, false).trim();
        auto* parameter = findParameter (instance, id);
        if (parameter == nullptr || text.isEmpty())
        {
            error = "no parameter \"" + id + "\", or no value for it (write ID=VALUE)";
            return false;
        }
        // The gesture calls bracket the change as a user's edit would be, which is the form JUCE
        // expects around a notifying change.
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost (parameter->getValueForText (text));
        parameter->endChangeGesture();
        // Prints the parameter's own text after the change, not the text that was typed, so the
        // two can be compared.
        std::cout << "  " << id << " = " << parameter->getCurrentValueAsText() << "\n";
    }
    return true;
}

// Two decimals, so 0.5 gives "-6.02". Silence has no finite level and is written as "-inf".
juce::String formatDb (double linear)
{
    const auto db = toDbfs (linear);
    return std::isfinite (db) ? juce::String (db, 2) : juce::String ("-inf");
}

void printLevels (const Rendering& rendering)
{
    std::cout << "levels (dBFS)                          peak L   peak R    rms L    rms R\n";
    for (const auto& tap : rendering.taps)
    {
        // The name takes 36 columns and each number 9, to line up with the heading. Peaks of all
        // channels come first and then their RMS values, hence the separate loops over the same
        // levels.
        auto line = tap.name.paddedRight (' ', 36);
        for (const auto& level : tap.levels)
            line << formatDb (level.peak).paddedLeft (' ', 9);
        for (const auto& level : tap.levels)
            line << formatDb (level.rms()).paddedLeft (' ', 9);
        for (const auto& level : tap.levels)
            if (level.nonFinite > 0)
                line << "  (" << juce::String (level.nonFinite) << " NaN or infinite)";
        std::cout << line << "\n";
    }
}

/** True when a display is there to show windows on. */
bool hasDisplay()
{
    // A variable that is set but empty counts as no display.
    const auto* display = std::getenv ("DISPLAY");
    const auto* wayland = std::getenv ("WAYLAND_DISPLAY");
    return (display != nullptr && *display != '\0') || (wayland != nullptr && *wayland != '\0');
}

/** False for a missing editor, and for the empty view that a module whose processor made no editor still hands
    the host: it has no size, which the host's window rounds up to a few pixels. */
bool showsSomething (const juce::AudioProcessorEditor* editor)
{
    constexpr int smallestSidePixels = 16;
    return editor != nullptr && editor->getWidth() >= smallestSidePixels && editor->getHeight() >= smallestSidePixels;
}

/** Prints each parameter change an instance reports to its host, as
    `host-parameter instance=out name="Out Left" value=0.1`.
    [any] Instances report from the thread that made the change. */
class ParameterLog final : public juce::AudioProcessorListener
{
public:
    explicit ParameterLog (std::string instanceName)
        : name (std::move (instanceName))
    {
    }

    void audioProcessorParameterChanged (juce::AudioProcessor* processor, int index, float) override
    {
        // JUCE's array returns null for an index out of range, which the check below turns into no
        // output.
        const auto* parameter = processor->getParameters()[index];
        if (parameter == nullptr)
            return;
        // The two instances may report from different threads at once. Holding the lock over both
        // the print and the flush keeps their lines whole and in turn.
        const std::scoped_lock lock (outputMutex());
        std::printf ("host-parameter instance=%s name=\"%s\" value=%s\n", name.c_str(),
                     parameter->getName (64).toRawUTF8(), parameter->getCurrentValueAsText().toRawUTF8());
        std::fflush (stdout);
    }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

private:
    // A static local gives all ParameterLog objects the same mutex; one per object would not keep
    // the instances' lines apart.
    static std::mutex& outputMutex()
    {
        static std::mutex mutex;
        return mutex;
    }

    std::string name;
};

// A top-level window that owns one editor and deletes it when it goes. It never closes itself: the
// close button only calls the callback, and whoever holds the window decides when to destroy it.
class EditorWindow : public juce::DocumentWindow
{
public:
    EditorWindow (const juce::String& title, juce::AudioProcessorEditor* editor, std::function<void()> onClose)
        : juce::DocumentWindow (title, juce::Colours::black, juce::DocumentWindow::closeButton)
        , closed (std::move (onClose))
    {
        setUsingNativeTitleBar (true);
        // Takes ownership of the editor and, through the second argument, sizes the window to fit
        // it.
        setContentOwned (editor, true);
        setResizable (editor->isResizable(), false);
        setVisible (true);
    }

    void closeButtonPressed() override { closed(); }

private:
    std::function<void()> closed;
};

// Does the whole rendering inside initialise(), then either quits or stays in the message loop for
// as long as editor windows are open. The track's instances are used by the editors and the
// parameter logs, so both must be gone before the track is released.
class TrackHostApplication : public juce::JUCEApplication, private juce::Timer
{
public:
    const juce::String getApplicationName() override { return "trackhost"; }
    const juce::String getApplicationVersion() override { return "1.0.0"; }
    // Lets several renders run side by side; otherwise JUCE would pass the command line to the
    // process already running and end this one.
    bool moreThanOneInstanceAllowed() override { return true; }

    // Every failure in run() comes before the editors open, so a failed run has no windows and
    // reaches quit() with exit code 1. A successful run without windows quits with 0.
    void initialise (const juce::String&) override
    {
        if (! run (getCommandLineParameterArray()))
            setApplicationReturnValue (1);
        if (windows.isEmpty())
            quit();
    }

    // The order matters. The key log joins its thread before the windows it watches go, the
    // editors go before the instances they belong to, and the listeners are removed while the
    // track still exists. After closeWindows() the first steps find nothing left to do, which does
    // no harm.
    void shutdown() override
    {
        stopTimer();
        keyLog.reset();
        windows.clear();
        stopParameterLog();
        track.reset();
        module.reset();
    }

    void systemRequestedQuit() override { quit(); }

private:
    // Carries out the command line from start to end: parse, get the signal, load the module,
    // build the track, render, write, then open the editors. False means a message has gone to
    // standard error and the process should report failure.
    bool run (const juce::StringArray& arguments)
    {
        juce::String error;
        // Captures `error` by reference, so it prints whatever message the step that just failed
        // has stored.
        const auto fail = [&error]
        {
            std::cerr << "trackhost: " << error << "\n";
            return false;
        };
        // Asking for help is a success and prints to standard output with exit code 0. Running
        // without arguments prints the same text to standard error with exit code 1.
        if (arguments.isEmpty() || arguments.contains ("--help"))
        {
            (arguments.isEmpty() ? std::cerr : std::cout) << usage;
            return ! arguments.isEmpty();
        }
        auto options = parse (arguments, error);
        if (! options)
            return fail();
        auto input = inputFor (*options, error);
        if (! input)
            return fail();

        module = PluginModule::open (options->plugin, error);
        if (module == nullptr)
            return fail();
        const auto& description = module->description();
        std::cout << "loaded " << description.name << " " << description.version << " by "
                  << description.manufacturerName << " from " << options->plugin.getFullPathName() << "\n";

        // Copied only after inputFor(), so that it holds the rate of an input file. Real-time
        // pacing is always on for this program, so rendering 2 s of signal takes about as long.
        auto settings = options->settings;
        settings.realTime = true;
        track = Track::create (*module, settings, options->delaySamples, error);
        if (track == nullptr)
            return fail();
        // Stops at the first failure, so the second instance is left alone when a setting of the
        // first is refused.
        if (! applySettings (track->first(), options->firstSettings, error) ||
            ! applySettings (track->second(), options->secondSettings, error))
            return fail();
        track->settle (settleTime);
        // Attached after the settings above, whose notifying changes would otherwise appear in the
        // log as if the instances had made them.
        if (options->logParameters)
            logParameterChanges();

        std::cout << "playing "
                  << (options->input != juce::File() ? options->input.getFileName() : "a generated signal") << ": "
                  << input->samples.getNumSamples() << " samples at " << input->sampleRate << " Hz, blocks of "
                  << options->settings.blockSize << "\n";
        auto rendering = track->play (input->samples);
        printLevels (rendering);
        // The output buffer is moved rather than copied, since only the levels were needed from
        // the rendering and they are printed by now.
        if (! writeWav (options->output, {std::move (rendering.output), input->sampleRate}, error))
            return fail();
        std::cout << "wrote " << options->output.getFullPathName() << "\n";

        // The result is on disk before any window opens, so it does not depend on how the editor
        // session ends.
        if (options->editors)
            openEditors (options->editorSeconds, options->editorsOf, options->logHostKeys);
        // Looping without a window would be pointless, because initialise() quits as soon as this
        // returns with none open.
        if (options->keepPlaying && ! windows.isEmpty())
            track->startLooping (input->samples);
        return true;
    }

    void openEditors (double seconds, const juce::String& which, bool logHostKeys)
    {
        // A missing display is not an error: the rendering is already written and the run still
        // succeeds.
        if (! hasDisplay())
        {
            std::cout << "no display: rendered without opening the editors\n";
            return;
        }
        for (auto [label, instance] :
             {std::pair{"brnnck in", &track->first()}, std::pair{"brnnck out", &track->second()}})
        {
            // The choice is matched against the end of the label: "in" fits "brnnck in" but not
            // "brnnck out".
            if (which != "both" && ! juce::String (label).endsWith (which))
                continue;
            // Held here until a window takes it over, so an editor that is turned down below is
            // deleted on `continue`.
            std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());
            if (! showsSomething (editor.get()))
            {
                std::cout << label << ": the plug-in made no editor, so there is none to show\n";
                continue;
            }
            // The callback runs inside a method of the window being closed. Posting closeWindows()
            // to the message queue lets that method return before the window is destroyed.
            windows.add (std::make_unique<EditorWindow> (
                label, editor.release(), [this] { juce::MessageManager::callAsync ([this] { closeWindows(); }); }));
        }
        if (windows.isEmpty())
            return;
        if (logHostKeys)
            startKeyLog();
        // std::endl flushes, so a script reading through a pipe sees this line while the program
        // is still running.
        std::cout << "editors open; close a window to quit" << std::endl;
        // A value of 1.5 closes the editors after 1500 ms.
        if (seconds > 0.0)
            startTimer (static_cast<int> (seconds * 1000.0));
    }

    void logParameterChanges()
    {
        // Each log is allocated separately because the instance keeps its plain address, which
        // must stay the same when the vector grows.
        for (auto [name, instance] : {std::pair{"in", &track->first()}, std::pair{"out", &track->second()}})
        {
            parameterLogs.push_back (std::make_unique<ParameterLog> (name));
            instance->addListener (parameterLogs.back().get());
        }
    }

    // Must run while the track exists, and the logs may be freed only after their removal, or the
    // instances would hold dangling listeners. Each log is taken off both instances, because it
    // does not record which one it belongs to; removing a listener that was never added does
    // nothing.
    void stopParameterLog()
    {
        if (track != nullptr)
            for (auto& log : parameterLogs)
            {
                track->first().removeListener (log.get());
                track->second().removeListener (log.get());
            }
        parameterLogs.clear();
    }

    void startKeyLog()
    {
        // Needs windows that are already on the desktop, as only those have a peer. On X11 the
        // peer's native handle carries the window ID in a pointer, hence the cast back to an
        // integer.
        std::vector<KeyLog::Watched> watched;
        for (auto* window : windows)
            if (auto* peer = window->getPeer())
                watched.push_back (
                    {reinterpret_cast<std::uintptr_t> (peer->getNativeHandle()), window->getName().toStdString()});
        // Without a connection the editors stay open and only the key lines are missing.
        keyLog = KeyLog::start (std::move (watched));
        if (keyLog == nullptr)
            std::cout << "cannot watch the windows' keys: no display connection\n";
    }

    void timerCallback() override { closeWindows(); }

    // Reached from the timer or from either window's close button, and closes all windows in both
    // cases. The key log goes first so that its thread has ended before the watched windows
    // disappear.
    void closeWindows()
    {
        stopTimer();
        keyLog.reset();
        windows.clear();
        quit();
    }

    // Declared before the track, so it would also be destroyed after it.
    std::unique_ptr<PluginModule> module;
    std::unique_ptr<Track> track;
    juce::OwnedArray<EditorWindow> windows;
    std::unique_ptr<KeyLog> keyLog;
    std::vector<std::unique_ptr<ParameterLog>> parameterLogs;
};

juce::JUCEApplicationBase* createApplication()
{
    return new TrackHostApplication();
}
}

// The browser check comes before any JUCE start-up. When it returns an exit code, this process was
// started for that purpose and ends here without becoming a track host.
int main (int argc, char* argv[])
{
    auto** arguments = const_cast<const char**> (argv);
    if (const auto browserExit = runBrowserProcessIfAsked (argc, arguments, &createApplication))
        return *browserExit;
    return juce::JUCEApplicationBase::main (argc, arguments);
}
