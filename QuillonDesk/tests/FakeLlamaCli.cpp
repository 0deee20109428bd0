#include "FakeLlamaCli.h"

#include "platform/archive/StagedInstallation.h"

#include <fstream>

namespace quillon::tests {

namespace {

const char *body = R"script(for ((i = 1; i <= $#; i++)); do
    next=$((i + 1))
    case "${!i}" in
    --hf-repo) repository=${!next} ;;
    --hf-file) file=${!next} ;;
    --prompt) prompt=${!next} ;;
    --output-file) output=${!next} ;;
    esac
done
waitForProceed() { for ((tick = 0; tick < 1200; tick++)); do [ -e "$STATE/proceed" ] && return; sleep 0.05; done; }
if [ -n "$repository" ]; then
    SCENARIO=download-now
    [ -e "$STATE/download-scenario" ] && read -r SCENARIO < "$STATE/download-scenario"
fi
case "$SCENARIO" in
download|download-now|download-slow-stop)
    if [ "$SCENARIO" = download-slow-stop ]; then trap 'touch "$STATE/terminated"; waitForProceed; exit 143' TERM; fi
    snapshot="$LLAMA_CACHE/models--fake/snapshots/main"
    blobs="$LLAMA_CACHE/models--fake/blobs"
    mkdir -p "$snapshot" "$blobs"
    size=1000
    [ -e "$STATE/partial-size" ] && read -r size < "$STATE/partial-size"
    truncate -s "$size" "$snapshot/$file.downloadInProgress"
    echo $$ > "$STATE/download-started"
    if [ "$SCENARIO" != download-now ]; then waitForProceed; fi
    rm -f "$snapshot/$file.downloadInProgress"
    printf 'GGUF fake model' > "$blobs/0123abcd"
    ln -s ../../blobs/0123abcd "$snapshot/$file"
    echo OK
    exit 0 ;;
download-nothing)
    exit 0 ;;
fail)
    for ((line = 1; line <= 20; line++)); do echo "failure line $line" >&2; echo >&2; done
    exit 1 ;;
silent-fail)
    exit 15 ;;
*)
    if [ "$SCENARIO" = wait-ignoring-stop ]; then trap '' TERM; fi
    if [ "$SCENARIO" = wait ] || [ "$SCENARIO" = wait-ignoring-stop ]; then echo $$ > "$STATE/started"; waitForProceed; fi
    answer=0
    [ -e "$STATE/answered" ] && read -r answer < "$STATE/answered"
    answer=$((answer + 1))
    echo "$answer" > "$STATE/answered"
    reply=OK
    if [ -e "$STATE/reply-$answer" ]; then reply=$(< "$STATE/reply-$answer")
    elif [ -e "$STATE/reply" ]; then reply=$(< "$STATE/reply"); fi
    printf '%s\nAssistant:\n%s\n' "$prompt" "$reply" > "$output"
    exit 0 ;;
esac
)script";

} // namespace

FakeLlamaCli::FakeLlamaCli(const std::filesystem::path &runtimeFolder)
    : FakeProgram(runtimeFolder / "build" / "bin" / "llama-cli", body) {
    platform::archive::StagedInstallation::markComplete(runtimeFolder);
}

std::string FakeLlamaCli::scriptText() {
    return script(body);
}

void FakeLlamaCli::proceed() const {
    std::ofstream(stateFile("proceed")) << "go";
}

void FakeLlamaCli::setDownloadScenario(const std::string &scenario) const {
    std::ofstream(stateFile("download-scenario"), std::ios::binary | std::ios::trunc) << scenario;
}

void FakeLlamaCli::setReply(const std::string &reply, int answer) const {
    const auto name = answer > 0 ? "reply-" + std::to_string(answer) : std::string("reply");
    std::ofstream(stateFile(name), std::ios::binary | std::ios::trunc) << reply;
}

} // namespace quillon::tests
