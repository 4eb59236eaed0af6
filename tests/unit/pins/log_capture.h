// Collects what the code under test prints on the RTOS log.
#pragma once

#include <cstdio>
#include <string>

#include "sim/rtos/log.h"

class LogCapture {
public:
    // file_ is declared before previous_, so it is open before the redirect uses it.
    LogCapture() : file_(tmpfile()), previous_(sim_log_redirect(file_)) {}
    ~LogCapture() {
        // The log goes back first, so it never points at a closed file.
        sim_log_redirect(previous_);
        fclose(file_);
    }
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    std::string text() {
        // Pending output must reach the file before it is read.
        sim_log_flush();
        fflush(file_);
        std::string out;
        rewind(file_);
        char buffer[256];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, file_)) > 0) out.append(buffer, n);
        return out;
    }

private:
    FILE *file_;
    FILE *previous_;
};
