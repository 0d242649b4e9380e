# make: builds quib-host, quibctl and quib-phone for release in build/release; installs nothing.
#
# make install-host: installs the packages the host needs to run (scripts/setup run, not the
# tests' ones), builds quib-host and quibctl in the same release build with PREFIX (default
# /usr/local) compiled in, and installs them there with an application entry and its icon, so
# that the desktop's app menu starts the host. Only a host installed there starts at login.
#
# make uninstall-host: ends the host first when it runs from the installed program (it would
# run on without it), then removes every file install-host put under PREFIX, and the host's
# autostart entry.
#
# Installing and removing ask for sudo when PREFIX is not writable. The programs are installed
# stripped of their debug information, which the build folder keeps.
#
# How many compilers run at once: make's own -jN when given, else CMAKE_BUILD_PARALLEL_LEVEL from
# the environment, else one per processor. Ninja cannot share make's job slots, so the number is
# handed on to it.
PREFIX ?= /usr/local
BUILD ?= build/release
SUDO ?= $(shell p="$(PREFIX)"; while [ ! -e "$$p" ]; do p=$$(dirname "$$p"); done; test -w "$$p" || echo sudo)
AUTOSTART = $${XDG_CONFIG_HOME:-$$HOME/.config}/autostart/quib-host.desktop
JOBS = $(or $(patsubst -j%,%,$(filter -j%,$(MAKEFLAGS))),$(CMAKE_BUILD_PARALLEL_LEVEL),$(shell nproc))
PARALLEL = CMAKE_BUILD_PARALLEL_LEVEL=$(JOBS)
INSTALLED = bin/quib-host bin/quibctl share/applications/quib-host.desktop \
            share/icons/hicolor/scalable/apps/quib-host.svg

.PHONY: all install-host uninstall-host
all:
	$(PARALLEL) scripts/build release quib-host quibctl quib-phone

install-host:
	scripts/setup run
	cmake -S . -B "$(BUILD)" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX="$(PREFIX)"
	$(PARALLEL) cmake --build "$(BUILD)" --target quib-host quibctl
	$(SUDO) cmake --install "$(BUILD)" --strip

# The host is asked to end as the user it runs for, never through sudo: quibctl reaches only the
# host of the user running it.
uninstall-host:
	@installed=$$(readlink -f "$(PREFIX)/bin/quib-host" 2>/dev/null) || exit 0; \
	for pid in $$(pgrep -x -u "$$(id -u)" quib-host); do \
	  case "$$(readlink "/proc/$$pid/exe")" in "$$installed" | "$$installed (deleted)") ;; *) continue ;; esac; \
	  "$(PREFIX)/bin/quibctl" quit; \
	  for _ in $$(seq 50); do readlink "/proc/$$pid/exe" >/dev/null 2>&1 || break; sleep 0.1; done; \
	done
	$(SUDO) rm -f $(addprefix "$(PREFIX)"/,$(INSTALLED))
	if [ -f "$(BUILD)/install_manifest.txt" ]; then \
	  { grep -F "$(PREFIX)/" "$(BUILD)/install_manifest.txt" || true; } | tr '\n' '\0' | $(SUDO) xargs -0 rm -f; fi
	rm -f "$(AUTOSTART)"
