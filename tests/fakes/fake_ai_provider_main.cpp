// The scripted AI provider as a process for the browser tests: prints its address, serves until stopped.
#include <csignal>
#include <fstream>
#include <iostream>
#include <thread>

#include "fakes/fake_ai_provider.hpp"

namespace {

// The handler may only touch something a signal can write at any moment, so it sets this flag and
// the loop in main notices within about 50 ms.
volatile std::sig_atomic_t g_stop = 0;

void onSignal(int) { g_stop = 1; }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || std::string(argv[1]) != "--script") {
    std::cerr << "usage: fake_ai_provider --script FILE.json\n";
    return 2;
  }
  std::ifstream file(argv[2]);
  // With exceptions off, bad JSON comes back as a discarded value and gets the same message as an
  // unreadable file.
  const auto script = velun::fakes::Json::parse(file, nullptr, false);
  if (!file || script.is_discarded()) {
    std::cerr << "fake_ai_provider: cannot read " << argv[2] << "\n";
    return 2;
  }
  velun::fakes::FakeAiProvider provider(script);
  provider.start();
  std::signal(SIGINT, onSignal);
  std::signal(SIGTERM, onSignal);
  // The port exists only after start(), and std::endl flushes it to a waiting parent process.
  std::cout << provider.address() << std::endl;
  while (!g_stop) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  provider.stop();
  return 0;
}
