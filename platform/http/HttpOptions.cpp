#include "http/HttpOptions.h"

#include "http/ListeningPorts.h"

#include <cstring>

namespace {

struct KnownOption {
    const char* name;
    const char* defaultValue;
    const char* civetwebName;  // null: not civetweb's (no effect, or applied by the server)
};

const KnownOption kOptions[] = {
    {"access_control_list", nullptr, "access_control_list"},
    {"access_log_file", nullptr, "access_log_file"},
    {"auth_domain", "mydomain.com", "authentication_domain"},
    {"cgi_interpreter", nullptr, "cgi_interpreter"},
    {"cgi_pattern", "**.cgi$|**.pl$|**.php$", "cgi_pattern"},
    {"dav_auth_file", nullptr, "put_delete_auth_file"},
    {"document_root", ".", "document_root"},
    {"enable_directory_listing", "yes", "enable_directory_listing"},
    {"error_log_file", nullptr, "error_log_file"},
    {"extra_mime_types", nullptr, "extra_mime_types"},
    {"global_auth_file", nullptr, nullptr},
    {"hide_files_patterns", nullptr, "hide_files_patterns"},
    {"hexdump_file", nullptr, nullptr},
    {"index_files", "index.html,index.htm,index.shtml,index.cgi,index.php", "index_files"},
    {"listening_port", "8080", "listening_ports"},
    {"run_as_user", nullptr, nullptr},
    {"ssl_certificate", nullptr, "ssl_certificate"},
    {"url_rewrites", nullptr, "url_rewrite_patterns"},
};

// Each civetweb worker serves one connection from its first byte to its end, so a connection
// that sends nothing or its headers slowly (a browser's spare keep-alive connections, a slow
// client) holds a worker. There are enough workers for a few browsers' spares and a page load
// beside them (handlers still run one at a time), and a connection has a bounded time to send
// its request.
const char* const kWorkerThreads = "48";
const char* const kRequestTimeoutMilliseconds = "10000";

const KnownOption* find(const std::string& name)
{
    for (const auto& known : kOptions) {
        if (name == known.name)
            return &known;
    }
    return nullptr;
}

}  // namespace

const char* const HttpOptions::ListeningPort = "listening_port";

const char** HttpOptions::validNames()
{
    // The 5.6 signature hands out a non-const array; it is built once and never changed.
    static std::vector<const char*> names = [] {
        std::vector<const char*> pairs;
        for (const auto& known : kOptions) {
            pairs.push_back(known.name);
            pairs.push_back(known.defaultValue);
        }
        pairs.push_back(nullptr);
        return pairs;
    }();
    return names.data();
}

bool HttpOptions::isValid(const std::string& name)
{
    return find(name) != nullptr;
}

const char* HttpOptions::value(const std::string& name) const
{
    const auto set = _values.find(name);
    if (set != _values.end())
        return set->second.c_str();
    const KnownOption* known = find(name);
    return known ? known->defaultValue : nullptr;
}

void HttpOptions::set(const std::string& name, const char* value)
{
    restore(name, value ? std::optional<std::string>(value) : std::nullopt);
}

std::optional<std::string> HttpOptions::explicitValue(const std::string& name) const
{
    const auto set = _values.find(name);
    return set != _values.end() ? std::optional<std::string>(set->second) : std::nullopt;
}

void HttpOptions::restore(const std::string& name, const std::optional<std::string>& explicitValue)
{
    if (explicitValue)
        _values[name] = *explicitValue;
    else
        _values.erase(name);
}

HttpOptions::Pairs HttpOptions::civetwebOptions() const
{
    Pairs pairs;
    for (const auto& known : kOptions) {
        const char* current = value(known.name);
        if (known.civetwebName != nullptr && current != nullptr)
            pairs.emplace_back(known.civetwebName, current);
    }
    pairs.emplace_back("num_threads", kWorkerThreads);
    pairs.emplace_back("request_timeout_ms", kRequestTimeoutMilliseconds);
    return pairs;
}

void HttpOptions::recordBoundPorts(const std::vector<int>& ports)
{
    const char* current = value(ListeningPort);
    if (current == nullptr)
        return;
    const std::string bound = ListeningPorts(current).withBoundPorts(ports);
    if (bound != current)
        _values[ListeningPort] = bound;
}
