// The history in a PostgreSQL server: run by scripts/postgres_tests.sh, which starts a server
// and names it in MZ_TEST_POSTGRES_HOST (its socket folder) and MZ_TEST_POSTGRES_PORT. Each
// test works in a database of its own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include <libpq-fe.h>
#include <nlohmann/json.hpp>
#include <sys/wait.h>
#include <unistd.h>

#include "station/history.h"
#include "station/history_schema.h"
#include "station/history_text.h"
#include "station/postgres_history.h"
#include "tests/station/sample_run.h"

namespace mz::station {
namespace {

struct Server {
    std::string host, port;
};

std::optional<Server> testServer() {
    const char* host = std::getenv("MZ_TEST_POSTGRES_HOST");
    const char* port = std::getenv("MZ_TEST_POSTGRES_PORT");
    if (!host || !*host || !port || !*port) return std::nullopt;
    return Server{host, port};
}

#define REQUIRE_SERVER()                               \
    const std::optional<Server> server = testServer(); \
    if (!server) GTEST_SKIP() << "no test server: scripts/postgres_tests.sh starts one";

std::string address(const Server& s, const std::string& database) {
    return "postgresql://postgres@/" + database + "?host=" + s.host + "&port=" + s.port;
}

// An empty database of this name, and its address.
std::string freshDatabase(const Server& s, const std::string& name) {
    const std::string database = name + "_" + std::to_string(getpid());
    PGconn* conn = PQconnectdb(address(s, "postgres").c_str());
    EXPECT_EQ(PQstatus(conn), CONNECTION_OK) << PQerrorMessage(conn);
    for (const std::string& sql : {"DROP DATABASE IF EXISTS " + database, "CREATE DATABASE " + database}) {
        PGresult* r = PQexec(conn, sql.c_str());
        EXPECT_EQ(PQresultStatus(r), PGRES_COMMAND_OK) << PQerrorMessage(conn);
        PQclear(r);
    }
    PQfinish(conn);
    return address(s, database);
}

int64_t count(const std::string& at, const std::string& table) {
    PGconn* conn = PQconnectdb(at.c_str());
    PGresult* r = PQexec(conn, ("SELECT count(*) FROM " + table).c_str());
    const int64_t n = PQresultStatus(r) == PGRES_TUPLES_OK ? std::atoll(PQgetvalue(r, 0, 0)) : -1;
    PQclear(r);
    PQfinish(conn);
    return n;
}

std::string openingError(const std::string& at, bool create = false) {
    try {
        openHistory(at, create)->list({});
    } catch (const HistoryError& e) {
        return e.what();
    }
    return "";
}

TEST(HistoryServer, RecordsComeBackAsTheFileKeepsThem) {
    REQUIRE_SERVER();
    const std::string at = freshDatabase(*server, "roundtrip");
    EXPECT_NE(openingError(at).find("no calibration history in this database"), std::string::npos) << openingError(at);
    EXPECT_EQ(count(at, "runs"), -1) << "reading a history must not create one";

    const std::filesystem::path file =
        std::filesystem::path(::testing::TempDir()) / ("mz_roundtrip_" + std::to_string(getpid()) + ".sqlite");
    std::filesystem::remove(file);
    const std::unique_ptr<History> history = openHistory(at, true);
    const std::unique_ptr<History> local = openHistory(file.string(), true);
    std::vector<HistoryRecord> written;
    for (int i = 0; i < 6; ++i) {
        written.push_back(sampleRun(i < 4 ? "VIN-A" : "VIN-B", i));
        written.back().pixelSigma = 0.1 + 1.0 / 3 * i;  // no short decimal text
        written.back().id = history->append(written.back());
        EXPECT_EQ(local->append(written.back()), written.back().id);
    }
    for (const HistoryRecord& w : written) {
        const std::optional<HistoryRecord> found = history->find(w.id);
        ASSERT_TRUE(found);
        EXPECT_EQ(recordJson(*found, true), recordJson(w, true));
        EXPECT_EQ(recordJson(*found, true), recordJson(*local->find(w.id), true));
    }
    EXPECT_FALSE(history->find(999));
    for (const HistoryFilter& f : {HistoryFilter{"VIN-A", "", ""}, HistoryFilter{"VIN-A", "2026-12-03", "good"},
                                   HistoryFilter{"", "2026-12-05T08:00", ""}}) {
        EXPECT_EQ(recordsCsv(history->list(f)), recordsCsv(local->list(f))) << f.vehicle << f.since << f.verdict;
    }
    EXPECT_EQ(history->list({"VIN-A", "", ""}).size(), 4u);
    std::filesystem::remove(file);
}

TEST(HistoryServer, TwoStationsStartingAndWritingAtOnceLoseNothing) {
    REQUIRE_SERVER();
    const std::string at = freshDatabase(*server, "shared");
    constexpr int kRuns = 100;
    // Both make the tables of an empty database, so one waits for the other's schema.
    writeAtOnceAndLoseNothing(at, kRuns, true);
    EXPECT_EQ(count(at, "run_cameras"), 2 * kRuns * kStationCameras);
    EXPECT_EQ(count(at, "run_files"), 2 * kRuns * (kFilesPerRun + 1));
}

TEST(HistoryServer, AnOlderSchemaIsMigratedForwardAndANewerOneRefused) {
    REQUIRE_SERVER();
    const std::string at = freshDatabase(*server, "migrated");
    std::vector<std::string> steps = historyMigrations(kPostgresDialect);
    PostgresHistory(at, true, {steps.front()});
    const int64_t id = openHistory(at, false)->append(sampleRun("VIN-M", 0));
    HistoryRecord first = sampleRun("VIN-M", 0);
    first.id = id;
    EXPECT_EQ(recordJson(*openHistory(at, false)->find(id), true), recordJson(first, true));
    // Taken back to the second schema, whose runs name no certificate: brought forward, the run
    // gains the column, empty until its certificate is named.
    PGconn* conn = PQconnectdb(at.c_str());
    PGresult* back = PQexec(conn,
                            "ALTER TABLE runs DROP COLUMN certificate; UPDATE history_meta SET value = '2' WHERE "
                            "name = 'schema_version'");
    EXPECT_EQ(PQresultStatus(back), PGRES_COMMAND_OK) << PQerrorMessage(conn);
    PQclear(back);
    PQfinish(conn);
    {
        const std::unique_ptr<History> current = openHistory(at, false);
        EXPECT_EQ(current->find(id)->certificatePath, "");
        current->setCertificate(id, "/bay/out/certificate.html");
        EXPECT_EQ(current->find(id)->certificatePath, "/bay/out/certificate.html");
        try {
            current->setCertificate(id + 1, "/elsewhere.html");
            ADD_FAILURE() << "a certificate was named for a run that is not there";
        } catch (const HistoryError& e) {
            EXPECT_NE(std::string(e.what()).find("no run " + std::to_string(id + 1)), std::string::npos) << e.what();
        }
    }

    steps.push_back("ALTER TABLE runs ADD COLUMN bay TEXT NOT NULL DEFAULT 'one';");
    EXPECT_EQ(PostgresHistory(at, false, steps).find(id)->vehicle, "VIN-M");
    EXPECT_EQ(count(at, "runs WHERE bay = 'one'"), 1);
    const std::string newer = openingError(at);
    EXPECT_NE(newer.find("history " + at + ": its schema version " + std::to_string(steps.size()) +
                         " is newer than this program's " + std::to_string(steps.size() - 1)),
              std::string::npos)
        << newer;
}

TEST(HistoryServer, AnUnreachableServerOrAWrongPasswordIsNamedWithoutThePassword) {
    REQUIRE_SERVER();
    // A port nothing listens on: the test server's own, on an address it does not listen at.
    const std::string nobody = "postgresql://station:s3cr%65t@127.0.0.2:" + server->port + "/plant?connect_timeout=2";
    const std::string unreachable = openingError(nobody, true);
    EXPECT_NE(unreachable.find("history postgresql://station:***@127.0.0.2:" + server->port +
                               "/plant?connect_timeout=2: cannot connect to the server: "),
              std::string::npos)
        << unreachable;
    EXPECT_EQ(unreachable.find("s3cr"), std::string::npos) << unreachable;

    const std::string wrong = openingError("postgresql://postgres@127.0.0.1:" + server->port +
                                               "/postgres?password=not-the-password&sslmode=disable",
                                           true);
    EXPECT_NE(wrong.find("postgres?password=***&sslmode=disable: cannot connect"), std::string::npos) << wrong;
    EXPECT_NE(wrong.find("password authentication failed"), std::string::npos) << wrong;
    EXPECT_EQ(wrong.find("not-the-password"), std::string::npos) << wrong;
}

}  // namespace
}  // namespace mz::station
