#include <gtest/gtest.h>
#include <sys/stat.h>
#include <climits>
#include <unistd.h>

#include "core/config/config_keys.h"
#include "core/feed/data_feed.h"
#include "core/feed/file_write.h"
#include "core/feed/lookups.h"
#include "core/fetch/secrets.h"
#include "core/fetch/curl_command.h"
#include "core/feed/symbol_list.h"
#include "core/fetch/url_text.h"
#include "tests/support/log_capture.h"
#include "tests/support/sqlite_builder.h"
#include "tests/support/stub_server.h"
#include "tests/support/temp_root.h"

TEST(ShellWords, CurlParamsSplitByTheShellsQuotingRulesWithNothingExpanded) {
    struct Case {
        std::string text;
        std::vector<std::string> words;
    } cases[] = {
        {"--connect-timeout 3  --max-time 5", {"--connect-timeout", "3", "--max-time", "5"}},
        {"-H 'X-A: b c' -A \"my agent\"", {"-H", "X-A: b c", "-A", "my agent"}},
        {"a\\ b \"q\\\"uote\" 'it'\\''s'", {"a b", "q\"uote", "it's"}},
        {"$(touch PWNED) `id` $HOME ;|&", {"$(touch", "PWNED)", "`id`", "$HOME", ";|&"}},
        {"\"$HOME\\$x\" '' \t\n", {"$HOME$x", ""}},
        {"", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(splitShellWords(c.text), c.words) << c.text;
}

TEST(CurlCommand, SecretsGoToTheConfigAndAreMaskedInTheLog) {
    CurlCommand cmd("--max-time 5");
    cmd.arg("-X").arg("POST").url("http://h/p?a=1&app_key=abcdef123&key=XYZ789", "test_url");
    cmd.secretHeader("Authorization", "tok\"en\\42", "auth_key").user("me", "pa$$", "password_key");
    cmd.body("<body>secret</body>", "<body>se***(6)</body>");
    EXPECT_EQ(cmd.argv(), (std::vector<std::string>{"curl", "--max-time", "5", "--fail", "-X", "POST", "--config", "-"}));
    EXPECT_EQ(cmd.config(),
              "globoff\nurl = \"http://h/p?a=1&app_key=abcdef123&key=XYZ789\"\n"
              "header = \"Authorization: tok\\\"en\\\\42\"\nuser = \"me:pa$$\"\n"
              "data-raw = \"<body>secret</body>\"\n");
    EXPECT_EQ(cmd.logText(),
              "curl --max-time 5 --fail '-X' 'POST' --globoff 'http://h/p?a=1&app_key=ab***(9)&key=XY***(6)' "
              "-H 'Authorization: to***(9)' -u 'me:pa***(4)' --data-raw '<body>se***(6)</body>'");
    EXPECT_TRUE(cmd.refusedKey().empty());
}

TEST(CurlCommand, LineBreaksAndNulInARequestPartAreRefusedByKey) {
    EXPECT_EQ(CurlCommand("").secretHeader("Authorization", "k\r\nX-Evil: 1", "gtfs_rt_auth_key").refusedKey(),
              "gtfs_rt_auth_key");
    EXPECT_EQ(CurlCommand("").url("http://h/\nurl = \"http://evil\"", "rss_url").refusedKey(), "rss_url");
    EXPECT_EQ(CurlCommand("").user("u", std::string("p\0w", 3), "siri_sm_password").refusedKey(), "siri_sm_password");
    // A body is content: its line breaks travel escaped and come back as written.
    CurlCommand body("");
    body.body("<a>\r\n</a>", "<a/>");
    EXPECT_TRUE(body.refusedKey().empty());
    EXPECT_EQ(body.config(), "data-raw = \"<a>\\r\\n</a>\"\n");
}

TEST(Secrets, MaskShowsTwoCharactersAndTheLength) {
    EXPECT_EQ(maskSecret("0123456789abcdef"), "01***(16)");
    EXPECT_EQ(maskSecret("a"), "a***(1)");
    EXPECT_EQ(maskUrlSecrets("https://h/p?api_token=SECRETVALUE&stop=1#f"), "https://h/p?api_token=SE***(11)&stop=1#f");
    EXPECT_EQ(maskUrlSecrets("https://h/p"), "https://h/p");
    EXPECT_EQ(maskUrlSecrets("http://vix:pa55word@h:8080/p?accessToken=ABCDEF&subscription-key=XYZW&stop=1"),
              "http://vix:pa***(8)@h:8080/p?accessToken=AB***(6)&subscription-key=XY***(4)&stop=1")
        << "the user's password and any key naming a token or key";
    EXPECT_EQ(maskUrlSecrets("http://h/a@b:c"), "http://h/a@b:c") << "an @ in the path is no user";
}

// An operator's own options may carry a proxy password or a token header.
TEST(Secrets, CurlParamsShowNoSecretOfTheirOwn) {
    const struct {
        const char* written;
        const char* logged;
    } cases[] = {
        {"--connect-timeout 3 -sS", "--connect-timeout 3 -sS"},
        {"-u ops:s3cret -x http://proxy:8080", "'-u' 'ops:s3***(6)' '-x' 'http://proxy:8080'"},
        {"-Uops:s3cret --proxy http://me:pw99@proxy/", "'-Uops:s3***(6)' '--proxy' 'http://me:pw***(4)@proxy/'"},
        {"-H 'Authorization: Bearer abc123' -H 'Accept: */*'",
         "'-H' 'Authorization: Be***(13)' '-H' 'Accept: */*'"},
        {"--header=x", "--header=x"},
    };
    for (const auto& c : cases) EXPECT_EQ(maskCurlParams(c.written), c.logged) << c.written;
    EXPECT_EQ(CurlCommand("-u ops:s3cret").logText(), "curl '-u' 'ops:s3***(6)' --fail");
}

TEST(SymbolList, ElementsAreQuotedAndInnerQuotesBecomeApostrophes) {
    EXPECT_EQ(makeList({}), "");
    EXPECT_EQ(makeList({"a", "b", "c"}), "\"a\",\"b\",\"c\"");
    EXPECT_EQ(makeList({"say \"hi\""}), "\"say 'hi'\"");
    ListBuilder list;
    list.addBare("6").add("x").addNested({"bus", "tube"}).addNested({}).addNested({"6", "10"}, false);
    EXPECT_EQ(list.str(), "6,\"x\",\"\"bus\",\"tube\"\",\"\",\"6,10\"");
    EXPECT_EQ(list.size(), 5u);
}

// Lists built side by side stay aligned: an element without the field keeps
// an empty place, wherever it falls; a list of nothing but such places is "".
TEST(SymbolList, MissingElementsKeepTheirPlaces) {
    const struct {
        std::vector<const char*> elements;  // nullptr: missing
        const char* expected;
    } cases[] = {
        {{nullptr, "T2", "T3"}, R"(,"T2","T3")"},
        {{"T1", nullptr, "T3"}, R"("T1",,"T3")"},
        {{"T1", "T2", nullptr}, R"("T1","T2",)"},
        {{nullptr, nullptr, "T3", nullptr}, R"(,,"T3",)"},
        {{nullptr, nullptr, nullptr}, ""},
        {{nullptr, ""}, R"(,"")"},
    };
    for (const auto& c : cases) {
        ListBuilder list;
        for (const char* element : c.elements) element ? list.add(element) : list.addMissing();
        EXPECT_EQ(list.str(), c.expected) << c.expected;
        EXPECT_EQ(list.size(), c.elements.size()) << c.expected;
    }
    ListBuilder bare;
    bare.addMissing().addBare("");
    EXPECT_EQ(bare.str(), ",") << "an empty bare element is an element";
}

TEST(ConfigKeys, StringsIntegersAndFlagsFollowOneRule) {
    Json::Value section;
    section["s"] = "text";
    section["n"] = 42;
    section["ns"] = "17";
    section["huge"] = "99999999999999999999";
    section["partly"] = " 42abc";
    section["yes"] = "yes";
    section["t"] = true;
    section["arr"] = Json::Value(Json::arrayValue);
    section["null"] = Json::Value();
    EXPECT_EQ(readStringValue(section, "s", "d"), "text");
    EXPECT_EQ(readStringValue(section, "n", "d"), "d");
    EXPECT_EQ(readStringValue(section, "missing", "d"), "d");
    EXPECT_EQ(readIntValue(section, "n", 5), 42);
    EXPECT_EQ(readIntValue(section, "ns", 5), 17);
    EXPECT_EQ(readIntValue(section, "yes", 5), 0);
    EXPECT_EQ(readIntValue(section, "huge", 5), INT_MAX);
    EXPECT_EQ(readIntValue(section, "partly", 5), 42);
    EXPECT_EQ(readIntValue(section, "arr", 5), 5);
    EXPECT_EQ(readIntValue(section, "null", 5), 5);
    EXPECT_EQ(readIntValue(section, "missing", 5), 5);
    EXPECT_EQ(readIntValue(section, "t", 5), 1);
    EXPECT_EQ(readIntValue(Json::Value("not an object"), "n", 5), 5);
}

TEST(Lookups, PointsAndVehiclesAreFoundByBoundValues) {
    TempFileRoot root;
    std::string path = root.path(kVornDatabasePath);
    SqliteBuilder(path)
        .attribute("P1", "GTFS_Stop_Id", "stop'1")
        .attribute("P1", "Name", "Market St")
        .attribute("P2", "GTFS_Stop_Id", "stop2")
        .attribute("P3", "Name", "O'Connell Bridge")
        .attribute("V9", "Id", "1234")
        .attribute("V9", "Depot", "North");
    LogCapture log;
    CPointDataLookup points(path);
    EXPECT_EQ(points.LookupPoint("stop'1", "GTFS_Stop_Id"), "P1");
    EXPECT_EQ(points.LookupPoint("x' or '1'='1", "GTFS_Stop_Id"), "");
    EXPECT_EQ(points.Lookup({"P1", "P2", "P3"}, "Name"), (std::vector<std::string>{"Market St", "", "O'Connell Bridge"}));
    EXPECT_TRUE(points.Lookup({}, "Name").empty());

    CVehicleDataLookup vehicles(path);
    EXPECT_EQ(vehicles.GetSymbolValue("1234", "Depot"), "North");
    EXPECT_EQ(vehicles.GetSymbolValue("1234", "Colour"), "");
    EXPECT_TRUE(log.contains("symbol 'Colour' not found for vehicle '1234' in attributes table", 2));
    EXPECT_EQ(vehicles.GetSymbolValue("9999", "Depot"), "");
    EXPECT_TRUE(log.contains("CVehicleDataLookup::GetSymbolValue: vehicle ID '9999' not found in attributes table", 2));
}

TEST(Lookups, AMissingDatabaseIsReportedAndLooksUpNothing) {
    TempFileRoot root;
    LogCapture log;
    CPointDataLookup points(root.path("/vorn/database/none.db"));
    EXPECT_TRUE(log.contains("Read Only database failed to open: ", 16));
    EXPECT_EQ(points.LookupPoint("a", "b"), "");
    EXPECT_TRUE(points.Lookup({"a"}, "b").empty());
    EXPECT_TRUE(log.contains("CPointDataLookup::LookupPoint: read-only database is not open.", 16));
    EXPECT_TRUE(log.contains("CPointDataLookup::Lookup: read-only database is not open.", 16));
    CVehicleDataLookup vehicles(root.path("/vorn/database/none.db"));
    EXPECT_TRUE(log.contains("CVehicleDataLookup::CVehicleDataLookup: Read Only database failed to open: ", 16));
    EXPECT_EQ(vehicles.GetSymbolValue("1", "x"), "");
}

TEST(UrlText, PercentEncodingKeepsOnlyUnreservedCharacters) {
    EXPECT_EQ(percentEncode("Stop-1.a_b~"), "Stop-1.a_b~");
    EXPECT_EQ(percentEncode("../x?y=1&z#f"), "..%2Fx%3Fy%3D1%26z%23f");
    EXPECT_EQ(percentEncode("{a,b}[1-2] \xC3\xA9"), "%7Ba%2Cb%7D%5B1-2%5D%20%C3%A9");
}

TEST(FileWrite, ReplacesWholeFilesWithoutFollowingPlantedLinks) {
    TempFileRoot root;
    std::string target = root.path("/tmp/list.csv");
    std::string victim = root.path("/victim.txt");
    root.write("/victim.txt", "keep me");
    ASSERT_EQ(symlink(victim.c_str(), target.c_str()), 0);

    ASSERT_TRUE(replaceFileContent(target, "a,b\n"));
    EXPECT_EQ(root.read("/tmp/list.csv"), "a,b\n");
    EXPECT_EQ(root.read("/victim.txt"), "keep me");
    struct stat st {};
    ASSERT_EQ(lstat(target.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0644u);

    EXPECT_FALSE(replaceFileContent(root.path("/no/such/folder/x"), "x"));
}
