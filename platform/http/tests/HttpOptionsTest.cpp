/*
 * Checks the option table through the C calls and through HttpOptions. It covers the name and
 * default pairs that are listed, and what a server reports for default, set, cleared and unknown
 * options. It also covers how Mongoose option names map to civetweb's and which options are passed
 * on. Finally it checks how a listening port of 0 is rewritten with the port actually bound.
 */
#include "http/HttpOptions.h"
#include "http/mongoose.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

std::string text(const char* value)
{
    // Turns null into "<null>" so a missing default can be compared among strings.
    return value ? value : "<null>";
}

TEST(HttpOptions, ValidNamesComeInNameAndDefaultPairs)
{
    // Compared as a sequence, so the order counts as well as the contents.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"access_control_list", "<null>"},
        {"access_log_file", "<null>"},
        {"auth_domain", "mydomain.com"},
        {"cgi_interpreter", "<null>"},
        {"cgi_pattern", "**.cgi$|**.pl$|**.php$"},
        {"dav_auth_file", "<null>"},
        {"document_root", "."},
        {"enable_directory_listing", "yes"},
        {"error_log_file", "<null>"},
        {"extra_mime_types", "<null>"},
        {"global_auth_file", "<null>"},
        {"hide_files_patterns", "<null>"},
        {"hexdump_file", "<null>"},
        {"index_files", "index.html,index.htm,index.shtml,index.cgi,index.php"},
        {"listening_port", "8080"},
        {"run_as_user", "<null>"},
        {"ssl_certificate", "<null>"},
        {"url_rewrites", "<null>"},
    };
    std::vector<std::pair<std::string, std::string>> listed;
    const char** names = mongoose::mg_get_valid_option_names();
    // Names sit at even indexes, each followed by its default; the list ends at a null name.
    for (size_t i = 0; names[i] != nullptr; i += 2)
        listed.emplace_back(names[i], text(names[i + 1]));
    EXPECT_EQ(expected, listed);
}

TEST(HttpOptions, ServerReportsDefaultsValuesSetAndUnknownNames)
{
    mongoose::mg_server* server = mongoose::mg_create_server(nullptr, nullptr);
    ASSERT_NE(nullptr, server);
    EXPECT_STREQ(".", mongoose::mg_get_option(server, "document_root"));
    EXPECT_STREQ("8080", mongoose::mg_get_option(server, "listening_port"));
    // global_auth_file has no default, so it reads as an empty string, while an unknown name reads
    // as null.
    EXPECT_STREQ("", mongoose::mg_get_option(server, "global_auth_file"));
    EXPECT_EQ(nullptr, mongoose::mg_get_option(server, "no_such_option"));

    // Until it listens, options are only stored.
    EXPECT_EQ(nullptr, mongoose::mg_set_option(server, "document_root", "/srv/www"));
    EXPECT_EQ(nullptr, mongoose::mg_set_option(server, "hexdump_file", "/tmp/hex"));
    EXPECT_STREQ("/srv/www", mongoose::mg_get_option(server, "document_root"));
    EXPECT_STREQ("/tmp/hex", mongoose::mg_get_option(server, "hexdump_file"));
    // Setting null removes the value, so the default shows again.
    EXPECT_EQ(nullptr, mongoose::mg_set_option(server, "document_root", nullptr));
    EXPECT_STREQ(".", mongoose::mg_get_option(server, "document_root"));

    // The error text is checked exactly, and the refused name is not stored.
    const char* error = mongoose::mg_set_option(server, "no_such_option", "1");
    ASSERT_NE(nullptr, error);
    EXPECT_STREQ("No such option", error);
    EXPECT_EQ(nullptr, mongoose::mg_get_option(server, "no_such_option"));
    mongoose::mg_destroy_server(&server);
    // mg_destroy_server clears the caller's pointer.
    EXPECT_EQ(nullptr, server);
}

TEST(HttpOptions, BecomeCivetwebsOptions)
{
    const std::map<std::string, std::string> renamed = {
        {"access_control_list", "access_control_list"},
        {"access_log_file", "access_log_file"},
        {"auth_domain", "authentication_domain"},
        {"cgi_interpreter", "cgi_interpreter"},
        {"cgi_pattern", "cgi_pattern"},
        {"dav_auth_file", "put_delete_auth_file"},
        {"document_root", "document_root"},
        {"enable_directory_listing", "enable_directory_listing"},
        {"error_log_file", "error_log_file"},
        {"extra_mime_types", "extra_mime_types"},
        {"hide_files_patterns", "hide_files_patterns"},
        {"index_files", "index_files"},
        {"listening_port", "listening_ports"},
        {"ssl_certificate", "ssl_certificate"},
        {"url_rewrites", "url_rewrite_patterns"},
    };
    HttpOptions options;
    const char** names = mongoose::mg_get_valid_option_names();
    for (size_t i = 0; names[i] != nullptr; i += 2)
        options.set(names[i], ("value of " + std::string(names[i])).c_str());

    std::map<std::string, std::string> passed;
    for (const auto& option : options.civetwebOptions())
        passed[option.first] = option.second;
    for (const auto& name : renamed)
        EXPECT_EQ("value of " + name.first, passed[name.second]) << name.first;
    EXPECT_EQ(renamed.size() + 2, passed.size()) << "two more: the worker count and the request time-out";
    EXPECT_EQ(1u, passed.count("num_threads"));
    EXPECT_EQ(1u, passed.count("request_timeout_ms"));
    // hexdump_file has no counterpart; the server checks passwords and drops privileges itself.
    for (const auto& option : passed) {
        // These checks are on values, not names: none of these three options may reach civetweb
        // under any name.
        EXPECT_NE("value of hexdump_file", option.second);
        EXPECT_NE("value of global_auth_file", option.second);
        EXPECT_NE("value of run_as_user", option.second);
    }

    // Unset options without default are not passed; defaults are.
    HttpOptions defaults;
    std::map<std::string, std::string> passedDefaults;
    for (const auto& option : defaults.civetwebOptions())
        passedDefaults[option.first] = option.second;
    EXPECT_EQ(".", passedDefaults["document_root"]);
    EXPECT_EQ("8080", passedDefaults["listening_ports"]);
    EXPECT_EQ("mydomain.com", passedDefaults["authentication_domain"]);
    // access_log_file has no default and was not set, so it is absent rather than empty.
    EXPECT_EQ(0u, passedDefaults.count("access_log_file"));
}

TEST(HttpOptions, PortZeroIsReplacedByTheBoundPort)
{
    // bound holds one port for each listed entry, in order. Each 0, "00" included, takes the bound
    // port at its position, and a suffix such as s or r stays. A non-zero port is reported as
    // given, and with nothing bound, 0 stays 0.
    const struct {
        const char* set;
        std::vector<int> bound;
        const char* reported;
    } cases[] = {
        {"0", {41000}, "41000"},
        {"127.0.0.1:0", {41000}, "127.0.0.1:41000"},
        {"127.0.0.1:00s", {41000}, "127.0.0.1:41000s"},
        {"127.0.0.1:8081", {8081}, "127.0.0.1:8081"},
        {"0,127.0.0.1:8082,0r", {41000, 8082, 41001}, "41000,127.0.0.1:8082,41001r"},
        {"10", {10}, "10"},
        {"0", {}, "0"},
    };
    for (const auto& c : cases) {
        HttpOptions options;
        options.set(HttpOptions::ListeningPort, c.set);
        options.recordBoundPorts(c.bound);
        EXPECT_STREQ(c.reported, options.value(HttpOptions::ListeningPort)) << c.set;
    }
}

}  // namespace
