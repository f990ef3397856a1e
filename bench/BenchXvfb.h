#pragma once
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <string>

// Starts Xvfb (1024x768, never reset when its last client goes, as a desktop's
// server is not) on a free display: -displayfd lets Xvfb take one itself and
// write its number to the pipe, so that runs side by side never share one.
// Sets *pid and *display (":N"); false when Xvfb did not report a display in 15 s.
inline bool StartBenchXvfb(pid_t* pid, std::string* display) {
    int fds[2];
    if (pipe(fds) != 0)
        return false;
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        int null = open("/dev/null", O_RDWR);
        dup2(null, 1);
        dup2(null, 2);
        const std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp", "-noreset",
               nullptr);
        _exit(127);
    }
    close(fds[1]);
    std::string number;
    pollfd readable{fds[0], POLLIN, 0};
    char c;
    while (child > 0 && number.find('\n') == std::string::npos && poll(&readable, 1, 15000) > 0 &&
           read(fds[0], &c, 1) == 1)
        number += c;
    close(fds[0]);
    if (child < 0)
        return false;
    if (number.find('\n') == std::string::npos) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        return false;
    }
    *pid = child;
    *display = ":" + number.substr(0, number.find('\n'));
    return true;
}
