BUILD_DIR ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELUN_WERROR=ON
UI_SOURCES := $(shell find ui/src -type f 2>/dev/null) ui/index.html ui/package.json ui/vite.config.ts ui/tsconfig.json

.PHONY: run test test-clock deps build ui bench fuzz soak crash clean install package site site-package

deps:
	./scripts/deps

ui/dist/index.html: $(UI_SOURCES) ui/package-lock.json
	npm --prefix ui run build
	touch $@

ui: deps ui/dist/index.html

$(BUILD_DIR)/build.ninja:
	cmake -S . -B $(BUILD_DIR) -G Ninja $(CMAKE_FLAGS)

# The page's typed calls come from the core's operation table, so its printer is built and run first.
build: deps $(BUILD_DIR)/build.ninja
	cmake --build $(BUILD_DIR) -j $(JOBS) --target velun_rpcgen
	$(BUILD_DIR)/velun_rpcgen write .
	$(MAKE) ui/dist/index.html
	cmake --build $(BUILD_DIR) -j $(JOBS)

# A window when there is a display, else the page at an address for any browser.
run: build
	@if [ -n "$$DISPLAY$$WAYLAND_DISPLAY" ]; then $(BUILD_DIR)/velunor; else $(BUILD_DIR)/velunor --serve; fi

test: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)
	npm --prefix ui test
	npm --prefix tests/e2e test
	./tests/desktop/smoke.sh
	./tests/desktop/glyph.sh
	./tests/desktop/instance.sh
	./tests/packaging/install.sh
	./tests/packaging/relay_only.sh
	CYCLES=5 ./tests/crash/api_kill9.sh

# The browser suite and the desktop scripts with the local clock at a faked time of today: just after midnight
# and just before it, so the run crosses midnight. CLOCK_TIMES="06:59 12:00" picks other times.
CLOCK_TIMES ?= 00:30 23:59
test-clock: build
	for at in $(CLOCK_TIMES); do \
	  ./scripts/at-clock $$at npm --prefix tests/e2e test && \
	  ./scripts/at-clock $$at ./tests/desktop/smoke.sh && \
	  ./scripts/at-clock $$at ./tests/desktop/glyph.sh && \
	  ./scripts/at-clock $$at ./tests/desktop/instance.sh || exit 1; \
	done

# Every benchmark at full size, then start-up against a bare window; each comparison is printed with its goal.
bench: build
	$(BUILD_DIR)/velun_bench
	$(BUILD_DIR)/velun_sync_bench
	$(BUILD_DIR)/velun_relay_load_bench
	$(BUILD_DIR)/velun_socket_bench
	./bench/startup.sh

# Three devices syncing through a faulty network and a relay that keeps dying, for many random seeds
# (make test runs three fixed ones). A failure names its seed: VELUN_SYNC_SEED=N reruns it alone.
SOAK_SEEDS ?= 300
soak: build
	VELUN_SOAK_SEEDS=$(SOAK_SEEDS) $(BUILD_DIR)/site/velun_site_tests --gtest_filter='SyncRandom.*'

# The diary killed at random moments while an outside program writes through the local API, many times.
CYCLES ?= 1000
crash: build
	CYCLES=$(CYCLES) ./tests/crash/api_kill9.sh

# Each fuzz target for as long as asked (seconds each), its finds kept in the build folder.
FUZZ_SECONDS ?= 1800
fuzz: build
	mkdir -p $(BUILD_DIR)/fuzz-corpus $(BUILD_DIR)/fuzz-api-corpus
	ASAN_OPTIONS=detect_leaks=0 $(BUILD_DIR)/json_read_fuzz -max_total_time=$(FUZZ_SECONDS) -rss_limit_mb=2048 \
		-max_len=70000 $(BUILD_DIR)/fuzz-corpus tests/fuzz/corpus
	ASAN_OPTIONS=detect_leaks=0 $(BUILD_DIR)/api_request_fuzz -max_total_time=$(FUZZ_SECONDS) -rss_limit_mb=2048 \
		-max_len=70000 $(BUILD_DIR)/fuzz-api-corpus tests/fuzz/api_corpus

# Installs the diary and the relay under PREFIX, staged below DESTDIR when given (for packagers and tests).
PREFIX ?= /usr/local
install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD_DIR) --prefix "$(PREFIX)"

# The Debian packages velunor and velunor-site, in the build folder.
package: build
	cd $(BUILD_DIR) && cpack -G DEB

# The relay alone, for a server: neither GTK, WebKitGTK nor the page are needed. Its packages: `make site-package`.
SITE_BUILD_DIR ?= build-site
SITE_CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELUN_DESKTOP=OFF -DVELUN_BENCH=OFF
site:
	cmake -S . -B $(SITE_BUILD_DIR) -G Ninja $(SITE_CMAKE_FLAGS)
	cmake --build $(SITE_BUILD_DIR) -j $(JOBS) --target velunor-site velunor-site_man

site-package: site
	cd $(SITE_BUILD_DIR) && cpack -G DEB

clean:
	rm -rf $(BUILD_DIR) $(SITE_BUILD_DIR) ui/dist
