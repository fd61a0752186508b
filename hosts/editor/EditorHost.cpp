// The editor host: a window, the effect, its editor component in the window's content, and the ways to
// drive it (live X11 input, a script of injected events, a snapshot, the control list).
#include "hosts/editor/EditorHost.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

#include "engine/KordelIdentifiers.h"
#include "hosts/common/HostedEffect.h"
#include "hosts/editor/EditorWindow.h"
#include "platform/au/ComponentManager.h"
#include "platform/auview/AUCarbonViewBase.h"
#include "platform/views/HIToolbox.h"

namespace {

// Runs the effect's editor from the command line, live in a window or offscreen. KordelEditorMain
// reads the options and the whole script, sets the drawing scale, then has Open fill a Session
// with the effect and its editor. Live mode runs the event loop until WatchWindow finds the window
// hidden. Offscreen mode passes the script to RunLine line by line, redraws, then writes the
// control list, the snapshot and the parameter state, in that order. The steps share the Session,
// and events must be pumped between them because timers and listener deliveries run only while the
// loop does.
const char* kUsage =
    "usage: kordel editor [--compositing | --no-compositing] [--scale 1|2] [--script FILE]\n"
    "                     [--snapshot OUT.png] [--list-controls]\n"
    "  Without --snapshot, --script or --list-controls the editor opens in a window on $DISPLAY until it is\n"
    "  closed. --script replays lines (click X Y, drag X1 Y1 X2 Y2 [STEPS] [control|option|shift|command ...],\n"
    "  context-click X Y, type TEXT, key NAME, set-param ID VALUE, wait MS) in window coordinates, then prints\n"
    "  the parameters and property 100000 as JSON. --scale draws at 1 or 2 device pixels per point (a\n"
    "  snapshot at 2 is twice as large each way); without it a window takes the desktop's scale ($GDK_SCALE,\n"
    "  else the display's Xft.dpi) and the offscreen modes draw at 1.\n";

// Status 1 is for failures while running; callers pass 2 for a bad option or a bad script line.
int Fail(const std::string& message, int status = 1)
{
    std::fprintf(stderr, "kordel editor: %s\n", message.c_str());
    return status;
}

// Members go in reverse order, so the editor closes before the effect it edits.
struct Session {
    std::unique_ptr<HostedEffect> effect;
    std::unique_ptr<EditorWindow> editor;
    // Borrowed: the EditorWindow releases it, so this pointer is good only as long as editor is.
    WindowRef window = nullptr;  // the editor's window
};

// Returns an empty string on success, else the reason. The effect has to be prepared before its
// editor is opened on it. Whatever was opened before a failure stays in the session and goes when
// the session does.
std::string Open(Session& s, bool compositing)
{
    std::string error;
    s.effect = HostedEffect::OpenFromSearchPath(error);
    if (!s.effect) return error;
    if (OSStatus st = s.effect->Prepare(44100.0, 512); st != noErr)
        return "the effect could not be initialised (status " + std::to_string(st) + ")";
    s.editor = EditorWindow::Open(s.effect->Unit(), compositing, error);
    if (!s.editor) return error;
    s.window = s.editor->Window();
    return "";
}

// Adds one bit and keeps those already set, so "shift control" on a drag line holds both. An
// unknown word changes nothing.
bool ModifierFor(const std::string& word, UInt32& modifiers)
{
    if (word == "control") modifiers |= controlKey;
    else if (word == "option" || word == "alt") modifiers |= optionKey;
    else if (word == "shift") modifiers |= shiftKey;
    else if (word == "command" || word == "cmd") modifiers |= cmdKey;
    else return false;
    return true;
}

// Named keys come from the table, where only return and tab carry text. Any other single byte
// stands for itself: "a" gives code 97 and the text "a". A character that takes several bytes in
// UTF-8 is refused, as its size is not 1.
bool KeyFor(const std::string& name, UInt32& code, std::string& text)
{
    static const struct {
        const char* name;
        UInt32 code;
        const char* text;
    } keys[] = {{"return", kKeyReturn, "\r"}, {"enter", kKeyEnter, ""},     {"tab", kKeyTab, "\t"},
                {"escape", kKeyEscape, ""},   {"backspace", kKeyBackSpace, ""}, {"delete", kKeyDelete, ""},
                {"left", kKeyLeft, ""},       {"right", kKeyRight, ""},       {"up", kKeyUp, ""},
                {"down", kKeyDown, ""},       {"home", kKeyHome, ""},         {"end", kKeyEnd, ""}};
    for (const auto& k : keys)
        if (name == k.name) {
            code = k.code;
            text = k.text;
            return true;
        }
    if (name.size() == 1) {
        code = UInt32(static_cast<unsigned char>(name[0]));
        text = name;
        return true;
    }
    return false;
}

// The whole word has to be a finite number, so "5px" and "inf" fail. out is written even then, so
// test the result before using it.
bool Number(const std::string& word, double& out)
{
    char* end = nullptr;
    out = std::strtod(word.c_str(), &end);
    return !word.empty() && end && *end == '\0' && std::isfinite(out);
}

// Replays one script line; an error names what is wrong with it.
std::string RunLine(Session& s, const std::string& line)
{
    std::istringstream in(line);
    std::string verb;
    in >> verb;
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    // Reads the first count words and ignores any beyond them. The click commands check for
    // exactly two words themselves, while drag goes on to read its optional words.
    auto coords = [&](size_t count, std::vector<double>& out) -> bool {
        if (words.size() < count) return false;
        out.resize(count);
        for (size_t i = 0; i < count; ++i)
            if (!Number(words[i], out[i])) return false;
        return true;
    };
    std::vector<double> v;
    if (verb == "click" || verb == "context-click") {
        if (words.size() != 2 || !coords(2, v)) return "needs X Y";
        const UInt16 button = verb == "click" ? 1 : 2;
        const HIPoint p{float(v[0]), float(v[1])};
        KWindowInjectMouse(s.window, kEventMouseDown, p, button, 0);
        // Gives the loop a turn between press and release, so timers and posted events started by
        // the press can run while the button is still down.
        PumpEditorEvents(0.005);
        KWindowInjectMouse(s.window, kEventMouseUp, p, button, 0);
    } else if (verb == "drag") {
        if (!coords(4, v)) return "needs X1 Y1 X2 Y2 [STEPS] [modifiers]";
        size_t next = 4;
        int steps = 10;
        double n = 0;
        // The step count is optional: a fifth word that is not a number is taken as the first
        // modifier, so "drag 0 0 10 0 shift" keeps the 10 steps.
        if (words.size() > 4 && Number(words[4], n)) {
            // The limits are checked before the cast to int, which drops a fraction: 2.7 gives 2
            // steps.
            if (n < 1 || n > 10000) return "STEPS must be from 1 to 10000";
            steps = int(n);
            next = 5;
        }
        UInt32 modifiers = 0;
        for (size_t i = next; i < words.size(); ++i)
            if (!ModifierFor(words[i], modifiers)) return "unknown modifier \"" + words[i] + "\"";
        const HIPoint from{float(v[0]), float(v[1])};
        KWindowInjectMouse(s.window, kEventMouseDown, from, 1, modifiers);
        PumpEditorEvents(0.002);
        for (int i = 1; i <= steps; ++i) {
            // t runs from 1/steps up to exactly 1, so the last move lands on the end point. "drag
            // 0 0 100 0 4" presses at x 0, moves to 25, 50, 75 and 100, and is released at 100.
            const double t = double(i) / steps;
            const HIPoint p{float(v[0] + (v[2] - v[0]) * t), float(v[1] + (v[3] - v[1]) * t)};
            KWindowInjectMouse(s.window, kEventMouseDragged, p, 1, modifiers);
            PumpEditorEvents(0.001);
        }
        KWindowInjectMouse(s.window, kEventMouseUp, HIPoint{float(v[2]), float(v[3])}, 1, modifiers);
    } else if (verb == "type") {
        // The text is cut from the raw line because the split words have lost their spacing. One
        // separator is skipped and the rest is kept, so two spaces after the verb type one space.
        // Blanks at the end of the line were removed before it came here.
        const size_t at = line.find("type") + 4;
        std::string text = at < line.size() ? line.substr(at + 1) : "";
        KWindowInjectText(s.window, text.c_str());
    } else if (verb == "key") {
        if (words.size() != 1) return "needs one key name";
        UInt32 code = 0;
        std::string text;
        if (!KeyFor(words[0], code, text)) return "unknown key \"" + words[0] + "\"";
        KWindowInjectKey(s.window, code, text.c_str(), 0);
    } else if (verb == "set-param") {
        double id = 0, value = 0;
        // The ID is checked as a double, including that it is whole, before it is cast to the
        // unsigned ID type. The value's range is not checked here; a refusal by the effect is
        // reported below.
        if (words.size() != 2 || !Number(words[0], id) || !Number(words[1], value) || id < 0 || id > double(kKordelParLast) ||
            id != std::floor(id))
            return "needs a parameter ID from 0 to 31 and a value";
        // AUParameterSet also notifies parameter listeners, which is how an open editor can follow
        // the change. The null sender means that no listener is left out.
        AudioUnitParameter p{s.effect->Unit(), AudioUnitParameterID(id), kAudioUnitScope_Global, 0};
        if (OSStatus st = AUParameterSet(nullptr, nullptr, &p, Float32(value), 0); st != noErr)
            return "the effect refused the value (status " + std::to_string(st) + ")";
    } else if (verb == "wait") {
        double ms = 0;
        if (words.size() != 1 || !Number(words[0], ms) || ms < 0 || ms > 60000) return "needs MS from 0 to 60000";
        PumpEditorEvents(ms / 1000.0);
    } else {
        return "unknown command \"" + verb + "\"";
    }
    // Accepted lines end with a short run of the loop, so what they started can be handled before
    // the next line.
    PumpEditorEvents(0.005);
    return "";
}

// Reads the values back from the effect instead of repeating what the script set. Keys are IDs as
// text and the JSON object sorts them as text, so "10" comes before "2". The learn value starts at
// -1, which is printed if the read leaves it untouched.
nlohmann::json StateJSON(Session& s)
{
    nlohmann::json params = nlohmann::json::object();
    for (AudioUnitParameterID id = 0; id <= kKordelParLast; ++id) params[std::to_string(id)] = s.effect->GetParameter(id);
    SInt32 learn = -1;
    s.effect->GetPropertyInt(kProperty_MidiLearn, learn);
    return {{"params", params}, {"property_100000", learn}};
}

// Walks the tree depth first into one flat array, a parent before its children. The view passed in
// is not listed itself, and nesting is not recorded.
void ListControls(HIViewRef view, nlohmann::json& out)
{
    for (HIViewRef child = HIViewGetFirstSubview(view); child; child = HIViewGetNextView(child)) {
        nlohmann::json c;
        // A Copy call hands over a reference, so it is released below once its text is taken. A
        // null class becomes an empty string.
        CFStringRef classID = HIObjectCopyClassID(child);
        ControlKind kind{0, 0};
        GetControlKind(child, &kind);
        c["class"] = classID ? KCFStringToUTF8(classID) : std::string();
        if (classID) CFRelease(classID);
        c["kind"] = FourCCText(kind.signature) + ":" + FourCCText(kind.kind);
        ControlID id{0, 0};
        GetControlID(child, &id);
        c["id"] = {FourCCText(id.signature), id.id};
        SInt32 parameter = -1;
        ByteCount size = 0;
        // The key is present for all controls: null marks one that has no parameter attached,
        // which a reader can tell from parameter 0.
        if (GetControlProperty(child, FourCC("AGUI"), FourCC("auid"), sizeof parameter, &size, &parameter) == noErr)
            c["parameter"] = parameter;
        else
            c["parameter"] = nullptr;
        HIRect r;
        HIViewGetBounds(child, &r);
        // A null destination means window coordinates, the same ones that script lines use, so
        // these bounds can be used to aim a click.
        HIViewConvertRect(&r, child, nullptr);
        c["bounds"] = {r.origin.x, r.origin.y, r.size.width, r.size.height};
        c["visible"] = bool(HIViewIsVisible(child));
        out.push_back(c);
        ListControls(child, out);
    }
}

// Closing the X11 window hides it; the live session ends then.
void WatchWindow(EventLoopTimerRef, void* inWindow)
{
    if (!IsWindowVisible(static_cast<WindowRef>(inWindow))) QuitEventLoop(GetCurrentEventLoop());
}

}  // namespace

int KordelEditorMain(const std::vector<std::string>& args)
{
    bool compositing = true, list = false;
    std::string snapshot, script;
    // Zero stands for "no --scale given" and is resolved once the mode is known.
    double scale = 0;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (a == "--compositing") {
            compositing = true;
        } else if (a == "--no-compositing") {
            compositing = false;
        } else if (a == "--list-controls") {
            list = true;
        } else if (a == "--scale") {
            if (i + 1 >= args.size() || (args[i + 1] != "1" && args[i + 1] != "2"))
                return Fail("--scale takes 1 or 2", 2);
            scale = args[++i] == "1" ? 1 : 2;
        } else if (a == "--snapshot" || a == "--script") {
            if (i + 1 >= args.size()) return Fail(a + " needs a file name", 2);
            (a == "--snapshot" ? snapshot : script) = args[++i];
        } else {
            return Fail("unknown option " + a + " (kordel editor --help lists them)", 2);
        }
    }

    // The script is read in full before anything is opened, so a file that cannot be read fails
    // without starting the effect.
    std::vector<std::string> lines;
    if (!script.empty()) {
        std::ifstream in(script);
        if (!in) return Fail("cannot read the script " + script);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
    }

    // The three options can be combined in one run, and any one of them keeps the window off the
    // display.
    const bool offscreen = list || !snapshot.empty() || !script.empty();
    // Offscreen output does not depend on the desktop it happens to run on.
    KSetBackingScale(scale > 0 ? scale : offscreen ? 1 : KDesktopBackingScale(nullptr));
    Session s;
    if (std::string error = Open(s, compositing); !error.empty()) return Fail(error);

    if (!offscreen) {
        if (!s.editor->ShowOnDisplay())
            return Fail("no display to open the window on (is $DISPLAY set?); use --snapshot OUT.png offscreen");
        EventLoopTimerRef watch = nullptr;
        // Looks at the window ten times a second, so the loop ends within about a tenth of a
        // second of its closing.
        InstallEventLoopTimer(GetCurrentEventLoop(), 0.1, 0.1, WatchWindow, s.window, &watch);
        // Runs until the window watch stops the loop.
        KRunLoopRun(KRunLoopGetCurrent());
        // The timer holds the window pointer, so it goes before the session releases the window.
        RemoveEventLoopTimer(watch);
        return 0;
    }

    for (size_t n = 0; n < lines.size(); ++n) {
        std::string line = lines[n];
        // Carriage return counts as blank here, so an empty line in a script with CRLF endings is
        // skipped too.
        const size_t start = line.find_first_not_of(" \t\r");
        if (start == std::string::npos || line[start] == '#') continue;
        line = line.substr(start);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        // The first bad line ends the run, with no list, snapshot or state written. n + 1 counts
        // skipped lines as well, so it matches the line number in the file.
        if (std::string error = RunLine(s, line); !error.empty())
            return Fail(script + ":" + std::to_string(n + 1) + ": " + error, 2);
    }
    // Listener deliveries come at their notification interval.
    PumpEditorEvents(lines.empty() ? 0.02 : 0.15);
    // Redraws after the pump, so the snapshot includes changes that arrived through listeners.
    KWindowUpdate(s.window);

    if (list) {
        nlohmann::json controls = nlohmann::json::array();
        ListControls(HIViewGetRoot(s.window), controls);
        std::printf("%s\n", nlohmann::json{{"controls", controls}}.dump(1).c_str());
    }
    if (!snapshot.empty() && KWindowWritePNG(s.window, snapshot.c_str()) != noErr)
        return Fail("cannot write the snapshot " + snapshot);
    // Comes last, so a failed snapshot leaves no state on standard output.
    if (!script.empty()) std::printf("%s\n", StateJSON(s).dump().c_str());
    return 0;
}
