// A child process of the test executable that runs the desktop application as `main` does, in
// folders of the test's own; the parent reads what the child prints, line by line, while it runs.
#pragma once

#include "QuillonDesk/App/DesktopApplication.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

#include <linux/capability.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quillon::tests {

/// Child side: the application's data, settings and temporary files go below `folder`, and its
/// windows to the offscreen platform.
inline void useFolders(const std::filesystem::path &folder) {
    std::filesystem::create_directories(folder / "tmp");
    ::setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
    ::setenv("TMPDIR", (folder / "tmp").c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
}

/// Child side: file permissions bind this process as they bind any user, also when the tests run
/// as root: the capabilities that override them are given up.
inline void obeyFilePermissions() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    if (::syscall(SYS_capget, &header, data) != 0)
        return;
    for (const int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
        data[CAP_TO_INDEX(capability)].effective &= ~CAP_TO_MASK(capability);
    ::syscall(SYS_capset, &header, data);
}

/// Child side: prints one line and hands it to the parent at once.
inline void say(const std::string &line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

/// Child side: from now on, every message box that shows up modally is told to `answer`, which
/// returns the object name of the button to press (none: leave it open). Runs on a timer of the
/// application object, so also inside a box's own event loop.
inline void answerMessageBoxes(std::function<std::optional<QString>(QMessageBox &)> answer) {
    auto *poll = new QTimer(qApp);
    QObject::connect(poll, &QTimer::timeout, [answer = std::move(answer)] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || box->property("answered").toBool())
            return;
        const std::optional<QString> button = answer(*box);
        if (!button)
            return;
        box->setProperty("answered", true);
        for (QAbstractButton *candidate : box->buttons())
            if (candidate->objectName() == *button) {
                candidate->click();
                return;
            }
        say("no button " + button->toStdString() + " in " + box->objectName().toStdString());
        std::_Exit(6);
    });
    poll->start(20);
}

/// The application process: forked from the test, `body` runs in the child and its result ends the
/// child (through `DesktopApplication::endProcess`, as `main` ends). A child still running when the
/// object goes is killed.
class ApplicationChild {
public:
    explicit ApplicationChild(std::function<int()> body) {
        int output[2];
        if (::pipe(output) != 0)
            throw std::runtime_error("no pipe");
        std::fflush(nullptr);
        pid_ = ::fork();
        if (pid_ < 0)
            throw std::runtime_error("no fork");
        if (pid_ == 0) {
            ::dup2(output[1], STDOUT_FILENO);
            ::close(output[0]);
            ::close(output[1]);
            ::alarm(180); // a child that waits for something that never comes ends all the same
            DesktopApplication::endProcess(body());
        }
        ::close(output[1]);
        output_ = output[0];
    }
    ~ApplicationChild() {
        if (!status_) {
            ::kill(pid_, SIGKILL);
            wait();
        }
        if (output_ >= 0)
            ::close(output_);
    }
    ApplicationChild(const ApplicationChild &) = delete;
    ApplicationChild &operator=(const ApplicationChild &) = delete;

    pid_t pid() const { return pid_; }

    /// Reads until a printed line starts with `prefix` and returns it; none once the output ends.
    std::optional<std::string> lineStartingWith(const std::string &prefix) {
        for (;;) {
            if (std::optional<std::string> line = nextLineStartingWith(prefix))
                return line;
            if (!readSome())
                return std::nullopt;
        }
    }

    /// As `lineStartingWith`, but gives up once `limit` has passed.
    std::optional<std::string> lineStartingWith(const std::string &prefix, std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            if (std::optional<std::string> line = nextLineStartingWith(prefix))
                return line;
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (output_ < 0 || left.count() <= 0)
                return std::nullopt;
            pollfd readable{output_, POLLIN, 0};
            if (::poll(&readable, 1, static_cast<int>(std::min<long long>(left.count(), 100))) > 0 && !readSome())
                return std::nullopt;
        }
    }

    /// Reads to the end of the output and reaps the child; its wait status.
    int wait() {
        while (readSome()) {
        }
        if (!status_) {
            int status = 0;
            ::waitpid(pid_, &status, 0);
            status_ = status;
        }
        return *status_;
    }

    /// As `wait`, but gives up once `limit` has passed: none when the child still runs then.
    std::optional<int> waitFor(std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!status_) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                                    std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return std::nullopt;
            if (output_ >= 0) {
                pollfd readable{output_, POLLIN, 0};
                if (::poll(&readable, 1, static_cast<int>(std::min<long long>(left.count(), 50))) > 0)
                    readSome();
            } else {
                ::poll(nullptr, 0, static_cast<int>(std::min<long long>(left.count(), 50)));
            }
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_)
                status_ = status;
        }
        while (readSome()) {
        }
        return status_;
    }

    /// The first line of `text` that starts with `prefix`.
    static std::optional<std::string> lineIn(const std::string &text, const std::string &prefix) {
        for (std::size_t start = 0, end; start < text.size(); start = end + 1) {
            end = text.find('\n', start);
            if (end == std::string::npos)
                end = text.size();
            if (text.compare(start, prefix.size(), prefix) == 0)
                return text.substr(start, end - start);
        }
        return std::nullopt;
    }

    /// Everything the child printed so far.
    const std::string &output() const { return printed_; }

private:
    /// The next whole line already read that starts with `prefix`; the lines before it are passed.
    std::optional<std::string> nextLineStartingWith(const std::string &prefix) {
        for (std::size_t start = scanned_, end; (end = printed_.find('\n', start)) != std::string::npos;
             start = end + 1) {
            scanned_ = end + 1;
            std::string line = printed_.substr(start, end - start);
            if (line.starts_with(prefix))
                return line;
        }
        return std::nullopt;
    }

    bool readSome() {
        if (output_ < 0)
            return false;
        char buffer[4096];
        const ssize_t count = ::read(output_, buffer, sizeof buffer);
        if (count <= 0) {
            ::close(output_);
            output_ = -1;
            return false;
        }
        printed_.append(buffer, static_cast<std::size_t>(count));
        return true;
    }

    pid_t pid_ = -1;
    int output_ = -1;
    std::string printed_;
    std::size_t scanned_ = 0;
    std::optional<int> status_;
};

/// What a wait status says, for failure messages.
inline std::string describeEnd(int status) {
    if (WIFEXITED(status))
        return "exit status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return std::string("killed by ") + ::strsignal(WTERMSIG(status));
    return "status " + std::to_string(status);
}

} // namespace quillon::tests
