// The history in a PostgreSQL database, so the stations of a plant share one history: the
// same tables and schema steps as the file, each run one transaction, the schema brought
// forward by one station at a time (an advisory lock) while the others wait.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "station/history.h"

namespace mz::station {

// A server that does not answer within this many seconds is reported unreachable, unless the
// address sets its own connect_timeout.
inline constexpr int kServerConnectSeconds = 5;

// The address as it may be shown: a password in it (user:secret@, password=secret) replaced by ***.
std::string addressWithoutPassword(const std::string& address);

class PostgresHistory : public History {
public:
    // address: a libpq connection URI, postgresql://user[:password]@host[:port]/database[?...].
    // migrations: the schema's steps (tests give their own to follow a schema's growth).
    PostgresHistory(const std::string& address, bool create, const std::vector<std::string>& migrations);
    PostgresHistory(const PostgresHistory&) = delete;
    PostgresHistory& operator=(const PostgresHistory&) = delete;
    ~PostgresHistory() override;

    int64_t append(const HistoryRecord& record) override;
    std::vector<HistoryRecord> list(const HistoryFilter& filter) override;
    std::optional<HistoryRecord> find(int64_t id) override;
    void setCertificate(int64_t id, const std::string& path) override;
    std::string location() const override;

    class Server;

private:
    void migrate(bool create, const std::vector<std::string>& migrations);

    std::unique_ptr<Server> server_;
};

}  // namespace mz::station
