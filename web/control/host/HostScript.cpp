/*
 * Runs a text script against a loaded control. runScript takes a line at a time, parseScriptLine
 * turns it into a command with typed arguments, and ScriptRun either carries out a command of the
 * host or looks up a dispatch id and calls the current instance. A line is parsed completely
 * before any of it runs, so a malformed line changes no instance. The instances are kept by name
 * in the ScriptRun and end when runScript returns.
 */
#include "HostScript.h"

#include <cerrno>
#include <cstdlib>
#include <limits>
#include <map>
#include <memory>

namespace ZEL::Tavolix::PimbletHost {

namespace {

// Used whenever no instance is current, so also after the current one was released, not just at
// the start of a script.
constexpr const char* kDefaultInstance = "main";

struct MethodName {
    const char* name;
    std::int32_t dispatchId;
};

// Names are matched exactly, including case. A method missing here cannot be called from a script.
constexpr MethodName kMethods[] = {
    {"AboutBox", PIMBLET_DISPID_ABOUTBOX},   {"tvAuth", PIMBLET_DISPID_TVAUTH},
    {"getUsername", PIMBLET_DISPID_GETUSERNAME}, {"getPasscode", PIMBLET_DISPID_GETPASSCODE},
    {"tvPin", PIMBLET_DISPID_TVPIN},         {"getPin", PIMBLET_DISPID_GETPIN},
    {"tvNext", PIMBLET_DISPID_TVNEXT},       {"getNext", PIMBLET_DISPID_GETNEXT},
    {"getNickname", PIMBLET_DISPID_GETNICKNAME},
};

// A carriage return counts as space, so it never becomes part of the last word.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// A quoted text from `at` (on the opening quote); moves `at` past the closing quote.
std::optional<std::string> quoted(const std::string& line, std::size_t& at) {
    std::string text;
    // The first step skips the opening quote.
    for (++at; at < line.size(); ++at) {
        const char c = line[at];
        if (c == '"') {
            ++at;
            return text;
        }
        // A backslash takes the next character as it stands, whatever it is: \" gives a quote and
        // \n gives a plain n. A backslash at the very end of the line has nothing to take and is
        // kept, but the text is then unclosed anyway.
        if (c == '\\' && at + 1 < line.size()) text.push_back(line[++at]);
        else text.push_back(c);
    }
    return std::nullopt;
}

// Takes a word only when all of it is a decimal number that fits 32 bits: "-12" passes, "12x"
// stops at the x and is refused, and 2147483648 is one too large.
std::optional<std::int32_t> number(const std::string& word) {
    if (word.empty()) return std::nullopt;
    // strtoll sets errno on overflow but does not clear it on success, so an old value would look
    // like a failure.
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(word.c_str(), &end, 10);
    if (errno != 0 || end != word.c_str() + word.size()) return std::nullopt;
    if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max()) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(value);
}

QString hex(std::int32_t status) {
    // The cast prints a negative status as its bit pattern: -1 becomes 0xFFFFFFFF.
    return QString::asprintf("0x%08X", static_cast<unsigned>(status));
}

QString shown(const std::string& text) {
    QString escaped = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    // Backslashes go first; in the other order the backslash added before a quote would itself be
    // doubled. The text a"b is shown as "a\"b", which quoted() reads back.
    escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('"'), QLatin1String("\\\""));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

// Holds what lasts from one line to the next: the live instances and which of them is current. The
// streams are references and must outlive it.
class ScriptRun {
public:
    ScriptRun(std::shared_ptr<HostedControl> control, const HostOptions& options, QTextStream& out, QTextStream& err)
        : m_control(std::move(control)), m_options(options), m_out(out), m_err(err) {}

    bool run(const ScriptLine& line);

private:
    HostInstance* current();
    // Returns false so that a caller can report and leave in one statement.
    bool fail(const QString& why) {
        m_err << why << Qt::endl;
        return false;
    }
    std::string textArgument(const ScriptLine& line, std::size_t index) const {
        return index < line.arguments.size() ? line.arguments[index].text : std::string();
    }

    std::shared_ptr<HostedControl> m_control;
    HostOptions m_options;
    QTextStream& m_out;
    QTextStream& m_err;
    std::map<std::string, std::unique_ptr<HostInstance>> m_instances;
    std::string m_current;
};

HostInstance* ScriptRun::current() {
    if (m_current.empty()) m_current = kDefaultInstance;
    // The lookup inserts an empty slot for an unknown name, and the reference lets the next line
    // fill that same slot.
    std::unique_ptr<HostInstance>& instance = m_instances[m_current];
    if (!instance) instance = std::make_unique<HostInstance>(m_control, m_options.pageUrl, m_options.window,
                                                              m_options.errorBox);
    return instance.get();
}

// False means that the line could not be run. A call that reached the control and came back with a
// failure status is printed and still counts as run.
bool ScriptRun::run(const ScriptLine& line) {
    const QString command = QString::fromStdString(line.command);
    if (line.command == "new") {
        if (line.arguments.empty() || !line.arguments[0].isText) return fail(QStringLiteral("new needs a name"));
        const std::string url = line.arguments.size() > 1 ? textArgument(line, 1) : m_options.pageUrl;
        m_current = line.arguments[0].text;
        // For a name already in use, the new instance is made before the assignment ends the old
        // one, so both exist for a moment.
        m_instances[m_current] =
            std::make_unique<HostInstance>(m_control, url, m_options.window, m_options.errorBox);
        return true;
    }
    if (line.command == "use") {
        if (line.arguments.empty() || m_instances.count(textArgument(line, 0)) == 0) {
            return fail(QStringLiteral("use needs the name of a live instance"));
        }
        m_current = textArgument(line, 0);
        return true;
    }
    if (line.command == "page") {
        if (line.arguments.size() != 1 || !line.arguments[0].isText) return fail(QStringLiteral("page needs an address"));
        current()->navigate(textArgument(line, 0));
        return true;
    }
    if (line.command == "release") {
        // The name is a copy, since m_current may be cleared below. Releasing another instance
        // leaves the current one in place.
        const std::string name = line.arguments.empty() ? m_current : textArgument(line, 0);
        if (m_instances.erase(name) == 0) return fail(QStringLiteral("no instance ") + QString::fromStdString(name));
        if (name == m_current) m_current.clear();
        return true;
    }
    if (line.command == "properties") {
        current()->showPropertyPage();
        m_out << "properties -> done" << Qt::endl;
        return true;
    }
    // Any other command is taken as a method name. The lookup comes before current(), so an
    // unknown name does not create an instance.
    const std::optional<std::int32_t> id = dispatchIdOf(line.command);
    if (!id) return fail(QStringLiteral("no method ") + command);
    const CallResult result = current()->call(*id, line.arguments);
    if (result.status != PIMBLET_S_OK) {
        m_out << command << " !! " << hex(result.status) << Qt::endl;
        return true;
    }
    if (result.number) m_out << command << " -> " << *result.number << Qt::endl;
    else if (result.text) m_out << command << " -> " << shown(*result.text) << Qt::endl;
    else m_out << command << " -> done" << Qt::endl;
    return true;
}

}  // namespace

// Splits a line such as tvPin "a b" 5 into the command tvPin, the text a b and the number 5. A
// null `error` is allowed and drops the reason. A blank line gives an empty command, which is why
// runScript skips such lines beforehand.
std::optional<ScriptLine> parseScriptLine(const std::string& line, std::string* error) {
    ScriptLine parsed;
    std::size_t at = 0;
    bool first = true;
    while (true) {
        while (at < line.size() && isSpace(line[at])) ++at;
        if (at >= line.size()) break;
        // A quote opens a text only at the start of a word; inside a bare word it is an ordinary
        // character.
        if (line[at] == '"') {
            std::optional<std::string> text = quoted(line, at);
            if (!text) {
                if (error != nullptr) *error = "a text without its closing quote";
                return std::nullopt;
            }
            if (first) {
                if (error != nullptr) *error = "a line starts with its command";
                return std::nullopt;
            }
            parsed.arguments.push_back(CallArgument{true, 0, std::move(*text)});
            continue;
        }
        const std::size_t start = at;
        while (at < line.size() && !isSpace(line[at])) ++at;
        const std::string word = line.substr(start, at - start);
        if (first) {
            parsed.command = word;
            first = false;
            continue;
        }
        // Numbers are tried first, even for the host's own commands, so "new 7" carries a number
        // and is refused by run(); an all-digit name has to be quoted.
        if (const std::optional<std::int32_t> value = number(word)) {
            parsed.arguments.push_back(CallArgument{false, *value, {}});
        } else if (parsed.command == "new" || parsed.command == "use" || parsed.command == "page" ||
                   parsed.command == "release") {
            // The host's own commands take bare names and addresses.
            parsed.arguments.push_back(CallArgument{true, 0, word});
        } else {
            if (error != nullptr) *error = "not a number: " + word;
            return std::nullopt;
        }
    }
    return parsed;
}

std::optional<std::int32_t> dispatchIdOf(const std::string& method) {
    for (const MethodName& known : kMethods) {
        if (method == known.name) return known.dispatchId;
    }
    return std::nullopt;
}

bool runScript(const std::shared_ptr<HostedControl>& control, const HostOptions& options, QTextStream& script,
               QTextStream& out, QTextStream& err) {
    ScriptRun run(control, options, out, err);
    bool allRan = true;
    int number = 0;
    while (!script.atEnd()) {
        const std::string text = script.readLine().toStdString();
        // Skipped lines count too, so the number in a message matches the script's own line.
        ++number;
        const std::size_t firstWord = text.find_first_not_of(" \t\r");
        if (firstWord == std::string::npos || text[firstWord] == '#') continue;
        std::string error;
        const std::optional<ScriptLine> line = parseScriptLine(text, &error);
        if (!line) {
            err << "line " << number << ": " << QString::fromStdString(error) << Qt::endl;
            allRan = false;
            continue;
        }
        // A failed line marks the whole run but does not stop it.
        if (!run.run(*line)) allRan = false;
    }
    return allRan;
}

}  // namespace ZEL::Tavolix::PimbletHost
