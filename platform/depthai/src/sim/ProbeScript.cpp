/*
 * Recognises a probe script by four independent regular-expression searches and turns the first
 * bytes literal, the first send target and the first sleep into a ProbeScript. If any one of the
 * four patterns is absent, the result is nullopt.
 */
#include "ProbeScript.hpp"

#include <regex>

namespace daisim {

std::optional<ProbeScript> parseProbeScript(const std::string& text)
{
    static const std::regex literal(R"(b'([^'\\]*)')");
    static const std::regex send(R"(node\.io\[\s*'([^']+)'\s*\]\.send\()");
    static const std::regex sleep(R"(time\.sleep\(\s*([0-9]+(\.[0-9]+)?)\s*\))");
    static const std::regex loop(R"(while\s+True\s*:)");
    std::smatch bytes;
    std::smatch output;
    std::smatch pause;
    if (!std::regex_search(text, bytes, literal) || !std::regex_search(text, output, send) ||
        !std::regex_search(text, pause, sleep) || !std::regex_search(text, loop))
        return std::nullopt;
    ProbeScript probe;
    const std::string data = bytes[1].str();
    probe.bytes.assign(data.begin(), data.end());
    probe.output = output[1].str();
    // The sleep is parsed as seconds and converted to nanoseconds, so time.sleep(0.25) gives
    // 250000000 ns.
    probe.sleep = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(std::stod(pause[1].str())));
    return probe;
}

} // namespace daisim
