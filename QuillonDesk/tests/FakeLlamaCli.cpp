#include "FakeLlamaCli.h"

#include <fstream>

namespace quillon::tests {

namespace {

const char *body = R"script(value() { local want=$1; shift; while [ $# -gt 0 ]; do if [ "$1" = "$want" ]; then printf '%s' "$2"; return; fi; shift; done; }
waitForProceed() { for i in $(seq 1200); do [ -e "$STATE/proceed" ] && return; sleep 0.05; done; }
if [ -n "$(value --hf-repo "$@")" ]; then SCENARIO=$(cat "$STATE/download-scenario" 2>/dev/null || echo download-now); fi
case "$SCENARIO" in
download|download-now|download-slow-stop)
    if [ "$SCENARIO" = download-slow-stop ]; then trap 'touch "$STATE/terminated"; sleep 1; exit 143' TERM; fi
    file=$(value --hf-file "$@")
    snapshot="$LLAMA_CACHE/models--fake/snapshots/main"
    blobs="$LLAMA_CACHE/models--fake/blobs"
    mkdir -p "$snapshot" "$blobs"
    truncate -s "$(cat "$STATE/partial-size" 2>/dev/null || echo 1000)" "$snapshot/$file.downloadInProgress"
    touch "$STATE/download-started"
    if [ "$SCENARIO" != download-now ]; then waitForProceed; fi
    rm -f "$snapshot/$file.downloadInProgress"
    printf 'GGUF fake model' > "$blobs/0123abcd"
    ln -s ../../blobs/0123abcd "$snapshot/$file"
    echo OK
    exit 0 ;;
download-nothing)
    exit 0 ;;
fail)
    for i in $(seq 1 20); do echo "failure line $i" >&2; echo >&2; done
    exit 1 ;;
silent-fail)
    exit 15 ;;
*)
    if [ "$SCENARIO" = wait ]; then touch "$STATE/started"; waitForProceed; fi
    answer=$(( $(cat "$STATE/answered" 2>/dev/null || echo 0) + 1 ))
    echo "$answer" > "$STATE/answered"
    if [ -e "$STATE/reply-$answer" ]; then reply=$(cat "$STATE/reply-$answer")
    elif [ -e "$STATE/reply" ]; then reply=$(cat "$STATE/reply")
    else reply=OK; fi
    printf '%s\nAssistant:\n%s\n' "$(value --prompt "$@")" "$reply" > "$(value --output-file "$@")"
    exit 0 ;;
esac
)script";

} // namespace

FakeLlamaCli::FakeLlamaCli(const std::filesystem::path &runtimeFolder)
    : FakeProgram(runtimeFolder / "build" / "bin" / "llama-cli", body) {}

std::string FakeLlamaCli::scriptText() { return script(body); }

void FakeLlamaCli::proceed() const { std::ofstream(stateFile("proceed")) << "go"; }

void FakeLlamaCli::setDownloadScenario(const std::string &scenario) const {
    std::ofstream(stateFile("download-scenario"), std::ios::binary | std::ios::trunc) << scenario;
}

void FakeLlamaCli::setReply(const std::string &reply, int answer) const {
    const auto name = answer > 0 ? "reply-" + std::to_string(answer) : std::string("reply");
    std::ofstream(stateFile(name), std::ios::binary | std::ios::trunc) << reply;
}

} // namespace quillon::tests
