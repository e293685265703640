// Starts and stops the PostgreSQL a whole ctest run shares: every test case runs as a process of its
// own, and a server of its own cost each case more than the case itself.
#include <iostream>
#include <string_view>

#include "site/postgres_server.hpp"

int main(int argc, char** argv) {
  const std::string_view action = argc == 3 ? argv[1] : "";
  if (action == "start") {
    velun::testing::PostgresServer::startShared(argv[2]);
  } else if (action == "stop") {
    velun::testing::PostgresServer::stopShared(argv[2]);
  } else {
    std::cerr << "usage: velun_shared_postgres start|stop FOLDER\n";
    return 2;
  }
  return 0;
}
