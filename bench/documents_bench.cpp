// The documents list of a program whose chat received 200 photos of a megabyte each, a few of them read
// as scans: the list (documents, then the bare files, newest first) against a bare select of the ids and
// titles of the same tables. The list must never touch the photos themselves.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "bench/bench_size.hpp"
#include "bench/bench_summary.hpp"
#include "core/journal/documents.hpp"
#include "core/journal/documents_screen.hpp"
#include "core/storage/chat_messages.hpp"
#include "support/repo_fixture.hpp"

namespace {

using velun::Json;

struct Photos : velun::testing::RepoFixture {
  int files = velun::bench::sized(200, 20);

  Photos() {
    const std::string photo = "data:image/jpeg;base64," + std::string(velun::bench::sized(1 << 20, 100'000), 'A');
    for (int n = 0; n < files; ++n) {
      clock.advance(std::chrono::minutes(1));
      const std::string id = velun::addAttachment(
          *repo, {{"mime", "image/jpeg"}, {"data", photo}, {"title", "Снимок " + std::to_string(n)}, {"kind", "photo"}});
      if (n % 10 == 0) {
        velun::createDocument(*repo, "scan", "Анализ " + std::to_string(n), "Глюкоза 6,1",
                              {.attachment_id = id, .author = "ai", .reason = "расшифровка снимка"});
      }
    }
    for (int n = 0; n < 10; ++n) velun::createDocument(*repo, "note", "Заметка " + std::to_string(n), "# Заметка\n\nтекст");
  }
};

Photos& photos() {
  static Photos kept;
  return kept;
}

void BM_DocumentsList(benchmark::State& state) {
  auto& p = photos();
  size_t entries = 0;
  for (auto _ : state) {
    const Json view = velun::documentsListView(*p.repo, false, p.clock.now());
    entries = view["entries"].size();
    benchmark::DoNotOptimize(view);
  }
  state.counters["entries"] = static_cast<double>(entries);
}

// The repository's list alone, without the screen's labels.
void BM_ListDocumentsRows(benchmark::State& state) {
  auto& p = photos();
  for (auto _ : state) {
    benchmark::DoNotOptimize(velun::listDocuments(*p.repo, velun::DocumentListOptions{.withBareAttachments = true, .withTest = false}));
  }
}

// The ids and titles of the documents and of every live file, by their indexes, as SQLite serves them.
constexpr const char* kBareIdsAndTitles =
    "SELECT id, title FROM documents WHERE profile_id = ?1 AND deleted = 0 AND is_test = 0 UNION ALL "
    "SELECT id, title FROM attachments WHERE profile_id = ?1 AND deleted = 0";

// `keep`: the rows held as strings, the least a caller of a select has in hand; otherwise only stepped over.
void BM_BareIdsAndTitles(benchmark::State& state, bool keep) {
  auto& p = photos();
  sqlite3* db = nullptr;
  sqlite3_open_v2(p.dir.file("velun.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db, kBareIdsAndTitles, -1, &stmt, nullptr);
  size_t rows = 0;
  for (auto _ : state) {
    sqlite3_bind_text(stmt, 1, p.repo->profileId().c_str(), -1, SQLITE_TRANSIENT);
    std::vector<std::pair<std::string, std::string>> kept;
    size_t bytes = 0;
    rows = 0;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      ++rows;
      const auto* id = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
      const auto* title = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1));
      if (keep) {
        kept.emplace_back(id ? id : "", title ? title : "");
      } else {
        bytes += static_cast<size_t>(sqlite3_column_bytes(stmt, 0) + sqlite3_column_bytes(stmt, 1));
      }
    }
    sqlite3_reset(stmt);
    benchmark::DoNotOptimize(kept);
    benchmark::DoNotOptimize(bytes);
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  state.counters["rows"] = static_cast<double>(rows);
}

[[maybe_unused]] const bool kSummary = velun::bench::addSummary([](const velun::bench::Measurements& kept) {
  const double bare = velun::bench::secondsOf(kept, "BM_BareIdsAndTitles/kept");
  const double stepped = velun::bench::secondsOf(kept, "BM_BareIdsAndTitles/stepped");
  const double rows = velun::bench::secondsOf(kept, "BM_ListDocumentsRows");
  const double screen = velun::bench::secondsOf(kept, "BM_DocumentsList");
  if (bare <= 0) return;
  if (rows > 0) {
    std::printf("documents listDocuments with %d photos: %.3f ms, bare ids and titles %.3f ms, ratio %.2f (goal <= 2.00)\n",
                photos().files, rows * 1e3, bare * 1e3, rows / bare);
    if (stepped > 0) {
      std::printf("documents listDocuments to the bare rows only stepped over (%.3f ms): ratio %.2f\n", stepped * 1e3,
                  rows / stepped);
    }
  }
  if (screen > 0) {
    std::printf("documents screen list with its labels: %.3f ms, ratio %.2f to the bare select\n", screen * 1e3,
                screen / bare);
  }
});

}  // namespace

BENCHMARK(BM_DocumentsList)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BareIdsAndTitles, kept, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BareIdsAndTitles, stepped, false)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListDocumentsRows)->Unit(benchmark::kMillisecond);

