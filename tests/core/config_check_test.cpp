#include "core/config/config_check.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "feeds/rail_siri/darwin_feed.h"
#include "feeds/rail_siri/siri_sm_feed.h"
#include "feeds/rail_siri/siri_sm_tt_feed.h"
#include "feeds/transit/transit_cloud_feed.h"
#include "tests/support/temp_root.h"

namespace {
std::string withRoot(std::string text, const std::string& root) {
    for (size_t at; (at = text.find("@ROOT@")) != std::string::npos;) text.replace(at, 6, root);
    return text;
}

// "ModuleParams" from JSON text in which @ROOT@ stands for the file root.
Json::Value mapWith(const std::string& moduleParams, const std::string& root) {
    Json::Value map;
    std::istringstream in("{\"ModuleParams\": " + withRoot(moduleParams, root) + "}");
    std::string errors;
    EXPECT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), in, &map, &errors)) << errors;
    return map;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += line + "\n";
    return text;
}
}  // namespace

TEST(ConfigCheck, ReportsEachProblemOnOneLine) {
    TempFileRoot root;
    root.write("/present/timetable.db", "SQLite format 3");
    std::filesystem::create_directories(root.path("/folder"));
    const struct {
        const char* name;
        const char* params;
        std::vector<std::string> problems;
    } cases[] = {
        {"no section", "null", {}},
        {"readable values of every kind",
         R"({"rss_enable": "1", "poll_interval": " 30 ", "rss_item_count": 5.0, "twitter_enable": true,
             "max_download_bytes": 0, "rss_url": "HTTPS://news.example/rss", "TimeZone": "UTC0", "Database": null})",
         {}},
        {"section not an object", "[1]", {"ModuleParams: an array where an object is read; every key takes its default"}},
        {"unknown keys", R"({"rss_ur1": "http://a/b", "note": 1})",
         {"unknown key 'note'", "unknown key 'rss_ur1' (did you mean 'rss_url'?)"}},
        {"wrong kinds, with the value used",
         R"({"poll_interval": "soon", "rss_enable": "yes", "rss_url": 5, "txc_st_next_point_id": ["a"],
             "Database": {}, "open_data_tfl_enable": "true", "max_json_values": "many"})",
         {"Database: an object where text is read; \"\" by OpenDataR2P_Feed, \"@ROOT@/vorn/database/VORN.db\" by "
          "OpenDataTFL_Feed will be used",
          "max_json_values: text \"many\" where a whole number is read; 500000 will be used",
          "open_data_tfl_enable: text \"true\" where a whole number is read; 0 (off) will be used",
          "poll_interval: text \"soon\" where a whole number is read; 0 will be used",
          "rss_enable: text \"yes\" where a whole number is read; 0 (off) will be used",
          "rss_url: the number 5 where text is read; \"http://feeds.news.example/news/scotland/rss.xml\" will be used",
          "txc_st_next_point_id: an array where text is read; \"\" will be used"}},
        {"secrets are masked", R"({"gtfs_rt_auth_key": 123456789, "rss_url": "ftp://h/x?key=abcdefgh"})",
         {"gtfs_rt_auth_key: the number 12***(9) where text is read; \"\" will be used",
          "rss_url: \"ftp://h/x?key=ab***(8)\" has the scheme \"ftp\"; only http, https and file are read"}},
        {"only the readers that are enabled are named", R"({"open_data_tfl_enable": 1, "Database": 3})",
         {"Database: the number 3 where text is read; \"@ROOT@/vorn/database/VORN.db\" will be used"}},
        {"out of range", R"({"max_parallel_downloads": "65"})",
         {"max_parallel_downloads: 65 is outside 1 to 64; 8 will be used"}},
        {"URL schemes, enabled or not",
         R"({"rss_url": "ftp://news.example/rss", "gtfs_rt_url": "feeds.example/gtfs", "tco_url": "file://nas/tco"})",
         {"gtfs_rt_url: \"feeds.example/gtfs\" has no scheme; write http://, https:// or file://",
          "rss_url: \"ftp://news.example/rss\" has the scheme \"ftp\"; only http, https and file are read",
          "tco_url: \"file://nas/tco\" names a file on another host; only file:///path is read"}},
        {"credentials over plain http",
         R"({"open_data_tfe_url": "http://tfe.example/api/v2/trip?key=0123456789", "siri_sm_url":
             "http://vix:pa55@siri.example:8080/sslink", "rss_url": "http://news.example/rss?edition=uk"})",
         {"open_data_tfe_url: \"http://tfe.example/api/v2/trip?key=01***(10)\" sends a credential in clear over "
          "http; write https://",
          "siri_sm_url: \"http://vix:pa***(4)@siri.example:8080/sslink\" sends a credential in clear over http; "
          "write https://"}},
        {"files of enabled feeds",
         R"({"txc_st_enable": 1, "txc_st_url": "@ROOT@/missing/timetable.db",
             "open_data_tfl_enable": 1, "Database": "@ROOT@/folder", "open_data_tfl_url": "file://@ROOT@/no/tfl",
             "gtfs_rt_enable": 1, "gtfs_rt_url": "file://localhost@ROOT@/no%20feed.pb?x=1",
             "tco_enable": 1, "tco_url": "https://tco.example", "tco_save_download_path": "@ROOT@/no/tco.json",
             "TimeZone": ":Europe/Londn"})",
         {"Database: @ROOT@/folder is not a regular file",
          "TimeZone: /usr/share/zoneinfo/Europe/Londn does not exist; times are shown in UTC",
          "gtfs_rt_url: @ROOT@/no feed.pb does not exist", "open_data_tfl_url: folder @ROOT@/no/tfl does not exist",
          "tco_save_download_path: folder @ROOT@/no of \"@ROOT@/no/tco.json\" does not exist",
          "txc_st_url: @ROOT@/missing/timetable.db does not exist"}},
        {"files that are there",
         R"({"txc_st_enable": 1, "txc_st_url": "@ROOT@/present/timetable.db", "open_data_tfl_enable": 1,
             "open_data_tfl_url": "file://@ROOT@/folder", "tco_enable": 1, "tco_url": "http://tco.example",
             "tco_save_download_path": "@ROOT@/folder/tco.json", "TimeZone": "Europe/London"})",
         {}},
        {"files of disabled feeds are not looked at",
         R"({"txc_st_url": "@ROOT@/missing.db", "gtfs_rt_url": "file:///missing.pb", "Database": "/missing.db"})", {}},
        {"TfE and R2P together create neither, so neither needs its keys",
         R"({"open_data_tfe_enable": 1, "open_data_r2p_enable": 1})",
         {"open_data_tfe_enable, open_data_r2p_enable: both are on, so neither feed is created"}},
        {"enabled feeds without the keys they need, in the feeds' creation order",
         R"({"rail_departures_enable": 1, "open_data_r2p_enable": 1, "flight_departures_azinq_enable": 1,
             "flight_departures_username": "u", "txc_st_enable": 1, "siri_sm_enable": 1, "gtfs_rt_enable": 1,
             "tfl_line_status_enable": 1, "tfl_line_status_lines": 5, "tfl_line_status_tube_url": "http://t",
             "tco_enable": 1, "tco_test_feed_file": ""})",
         {"open_data_r2p_enable: OpenDataR2P_Feed cannot work without Database",
          "rail_departures_enable: DarwinFeed cannot work without rail_departures_client_token (or the offline file "
          "@ROOT@/vorn/media/offline/darwin.xml)",
          "flight_departures_azinq_enable: FlightDeparturesAzinqFeed cannot work without flight_departures_password, "
          "flight_departures_token (or the offline file @ROOT@/vorn/media/offline/flight_departures_azinq.json)",
          "siri_sm_enable: SIRI_SM_Feed and SIRI_SM_TT_Feed cannot work without siri_sm_requestor_ref (or the "
          "offline files @ROOT@/vorn/media/offline/siri_sm.xml and @ROOT@/vorn/media/offline/siri_sm_tt.xml)",
          "txc_st_enable: TXC_ST_Feed cannot work without txc_st_url",
          "gtfs_rt_enable: GTFS_RT_Feed cannot work without gtfs_rt_url, or one of gtfs_rt_vehicle_position_url, "
          "gtfs_rt_trip_update_url and gtfs_rt_alert_url",
          "tfl_line_status_lines: selects the overground, but tfl_line_status_overground_url is not set",
          "tco_enable: TransitCloud_Onboard_Feed cannot work without tco_url (its test file is turned off)"}},
        {"feeds that ask for nothing",
         R"({"siri_sm_enable": 1, "siri_sm_feed_provider": 7, "tfl_line_status_enable": 1})",
         {"siri_sm_feed_provider: 7 is not 1 (VIX), 2 (Ticketer) or 3 (R2P); no request is sent",
          "tfl_line_status_enable: TFL_Line_Status_Feed asks for nothing while tfl_line_status_lines selects no mode "
          "(1 tube, 2 Elizabeth line, 4 overground, 8 DLR, 16 tram)"}},
        {"R2P's SIRI form needs no requestor reference", R"({"siri_sm_enable": 1, "siri_sm_feed_provider": 3})", {}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> expected;
        for (const auto& line : c.problems) expected.push_back(withRoot(line, root.dir()));
        EXPECT_EQ(joined(checkConfiguration(mapWith(c.params, root.dir()))), joined(expected)) << c.name;
    }
}

TEST(ConfigCheck, OfflineAndTestFilesStandInForTheSourcesKeys) {
    TempFileRoot root;
    const std::string params =
        R"({"rail_departures_enable": 1, "flight_departures_azinq_enable": 1, "siri_sm_enable": 1, "tco_enable": 1})";
    EXPECT_EQ(checkConfiguration(mapWith(params, root.dir())).size(), 4u);
    // The feeds' own names for them, so that the check follows a feed that moves its file.
    for (const char* file : {kDarwinOfflinePath, "/vorn/media/offline/flight_departures_azinq.json", kSiriSmOfflinePath,
                             kSiriSmTtOfflinePath, kTransitCloudTestFeedPath})
        root.write(file, "offline");
    EXPECT_EQ(joined(checkConfiguration(mapWith(params, root.dir()))), "");
}
