/*
 * Translates the author's effect source to GLSL and turns compiler messages about the result back
 * into ones with the author's line numbers. translate feeds the tokens to a Translator and packs
 * either its output or the first Failure into an Output, so callers test ok instead of catching.
 * mapCompilerLog works later and on text alone, relying on the author's code being source string
 * 1.
 */
#include "gpu/EffectTranslator.h"

#include "gpu/effect/EffectTranslation.h"

#include <string>

namespace ovra {

using namespace effect;

EffectTranslator::Output EffectTranslator::translate(std::string_view source)
{
    Output out;
    try {
        Translator t(tokenize(source));
        out.glsl = t.run();
        // Source without an effect can still translate, but there would be nothing to call. There
        // is no line to blame, so the message points to 1:1.
        if (!t.hasEffect)
            throw Failure{"effect:1:1: error: Define `float4 effect(float2 uv, float2 p, float t, constant U &u)`."};
        out.hasDisplay = t.hasDisplay;
        out.ok = true;
    } catch (const Failure& f) {
        out.error = f.message;
        // The missing-effect failure comes after glsl was filled, so it must be emptied here.
        out.glsl.clear();
    }
    return out;
}

const std::string& EffectTranslator::helpers()
{
    static const std::string source = helperSource;
    return source;
}

std::string EffectTranslator::mapCompilerLog(std::string_view log)
{
    std::string out;
    std::size_t start = 0;
    // The <= allows one last empty line after a final newline; it adds nothing, so the log keeps
    // its number of newlines.
    while (start <= log.size()) {
        std::size_t end = log.find('\n', start);
        if (end == std::string_view::npos)
            end = log.size();
        std::string line(log.substr(start, end - start));
        // Mesa: "1:LINE(COL): error: …"; glslang: "ERROR: 1:LINE: …".
        std::size_t at = line.find("1:");
        bool mapped = false;
        while (at != std::string::npos) {
            // Stops the "1:" inside "21:" from being taken for source string 1.
            bool boundary = at == 0 || line[at - 1] == ' ';
            std::size_t i = at + 2;
            std::size_t digitsStart = i;
            while (i < line.size() && digit(line[i]))
                ++i;
            if (boundary && i > digitsStart) {
                std::string lineNo = line.substr(digitsStart, i - digitsStart);
                std::string col = "1";
                std::size_t j = i;
                if (j < line.size() && line[j] == '(') {
                    std::size_t k = j + 1;
                    while (k < line.size() && digit(line[k]))
                        ++k;
                    if (k < line.size() && line[k] == ')' && k > j + 1) {
                        col = line.substr(j + 1, k - j - 1);
                        j = k + 1;
                    }
                }
                if (j < line.size() && line[j] == ':') {
                    std::string rest = line.substr(j + 1);
                    std::size_t lead = rest.find_first_not_of(' ');
                    rest = lead == std::string::npos ? std::string() : rest.substr(lead);
                    std::string prefix = line.substr(0, at);
                    // Looked up before the prefix is dropped. "1:12(5): error: bad" becomes
                    // "effect:12:5: error: bad", and "ERROR: 1:7: bad" becomes "effect:7:1: error:
                    // bad"; without either mark the line counts as a warning.
                    bool isError = prefix.find("ERROR") != std::string::npos || rest.rfind("error", 0) == 0;
                    if (rest.rfind("error:", 0) == 0)
                        rest = rest.substr(6);
                    else if (rest.rfind("warning:", 0) == 0)
                        rest = rest.substr(8);
                    lead = rest.find_first_not_of(' ');
                    rest = lead == std::string::npos ? std::string() : rest.substr(lead);
                    line = "effect:" + lineNo + ":" + col + (isError ? ": error: " : ": warning: ") + rest;
                    mapped = true;
                    break;
                }
            }
            at = line.find("1:", at + 1);
        }
        (void)mapped;
        out += line;
        if (end < log.size())
            out += '\n';
        start = end + 1;
    }
    return out;
}

} // namespace ovra
