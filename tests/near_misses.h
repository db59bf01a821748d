// Strings that a compare stopping short, starting late or matching a prefix or a suffix would
// take for the one given.
#pragma once

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

// The canned hosts, and the verbs, each of which has an answer of its own.
inline const std::vector<std::string> canned_hosts = {"example.org", "failing.example.org",
                                                      "alternate.example.org"};
inline const std::vector<std::string> verbs = {"get", "store", "forget"};

// `name` one byte short or long at either end, cut to either half, and with its first, middle
// or last byte changed; none of them a verb or a canned host ("forget" ends in "get").
inline std::vector<std::string> near_misses(const std::string& name) {
    const auto changed_at = [&](std::size_t i) {
        std::string changed = name;
        changed[i] = static_cast<char>(changed[i] ^ 1);
        return changed;
    };
    const std::size_t half = name.size() / 2;
    std::vector<std::string> misses = {
        name.substr(0, name.size() - 1),
        name.substr(1),
        name + name.back(),
        name.front() + name,
        name.substr(0, half),
        name.substr(half),
        changed_at(0),
        changed_at(half),
        changed_at(name.size() - 1),
    };
    std::sort(misses.begin(), misses.end());
    misses.erase(std::unique(misses.begin(), misses.end()), misses.end());
    std::erase_if(misses, [](const std::string& miss) {
        return std::find(verbs.begin(), verbs.end(), miss) != verbs.end() ||
               std::find(canned_hosts.begin(), canned_hosts.end(), miss) != canned_hosts.end();
    });
    return misses;
}

// The near misses of all the canned hosts, each once: one host's may be another's ("xample.org").
inline std::vector<std::string> near_misses_of_hosts() {
    std::vector<std::string> misses;
    for (const std::string& host : canned_hosts) {
        for (std::string& miss : near_misses(host)) {
            if (std::find(misses.begin(), misses.end(), miss) == misses.end())
                misses.push_back(std::move(miss));
        }
    }
    return misses;
}
