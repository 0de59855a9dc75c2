/*
 * Draws a status line on standard error from a thread of its own, which rewrites it about every
 * quarter second from two atomic counters. One mutex guards the terminal, the count of characters
 * on it and the stop flag; draw and clear run with it held. A report takes the same mutex through
 * report_lock, which wipes the line first, and the thread's next redraw brings it back. When the
 * line is not shown, no thread starts.
 */
#include "progress.hpp"

#include <cinttypes>
#include <cstring>
#include <string>

namespace {

// Often enough to watch, seldom enough to cost nothing.
constexpr std::chrono::milliseconds redraw_every{250};

// "12.3 MiB": bytes in the largest unit that keeps a number under 1024.
void amount(char (&out)[32], double bytes) {
    static const char *const units[] = {"B", "KiB", "MiB", "GiB", "TiB"};
    size_t unit = 0;
    // 1536 becomes "1.5 KiB". The second test stops at the last unit, so larger amounts stay in
    // TiB.
    while (bytes >= 1024 && unit + 1 < sizeof units / sizeof units[0]) {
        bytes /= 1024;
        ++unit;
    }
    snprintf(out, sizeof out, unit == 0 ? "%.0f %s" : "%.1f %s", bytes, units[unit]);
}

} // namespace

progress::progress(bool shown_, size_t files, uint64_t bytes)
    : shown(shown_), files_total(files), bytes_total(bytes),
      start(std::chrono::steady_clock::now()) {
    if (!shown) return;
    {
        // run() waits before it draws, so this puts the first line up at once.
        std::lock_guard<std::mutex> hold(lock);
        draw();
    }
    drawer = std::thread([this] { run(); });
}

progress::~progress() {
    finish();
}

void progress::finish() {
    if (!shown) return;
    {
        std::lock_guard<std::mutex> hold(lock);
        // Set and cleared under one hold: run() tests the flag with the mutex held, so no redraw
        // can follow the clear.
        stopping = true;
        clear();
    }
    // The mutex is free by now: the thread must take it again to leave its wait, and a join with
    // it held would never return.
    wake.notify_all();
    // A second call, as from the destructor after an explicit finish, finds nothing to join.
    if (drawer.joinable()) drawer.join();
}

void progress::run() {
    std::unique_lock<std::mutex> hold(lock);
    while (!stopping) {
        // The wait gives up the mutex, which lets reports in; an early wake only redraws early.
        wake.wait_for(hold, redraw_every);
        if (!stopping) draw();
    }
}

progress::report_lock::report_lock(progress &p) : owner(p) {
    if (!owner.shown) return;
    // Held until the destructor. The mutex is not recursive, so one thread must not nest two of
    // these.
    owner.lock.lock();
    owner.clear();
}

progress::report_lock::~report_lock() {
    if (owner.shown) owner.lock.unlock();
}

void progress::draw() {
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    uint64_t done = bytes_done.load(std::memory_order_relaxed);
    char have[32], all[32], rate[32];
    amount(have, static_cast<double>(done));
    amount(all, static_cast<double>(bytes_total));
    char line[160];
    int n = snprintf(line, sizeof line, "%zu of %zu files, %s of %s",
                     files_done.load(std::memory_order_relaxed), files_total, have, all);
    // A rate, and the time left at it, once there is something to go by.
    if (seconds >= 0.5 && done > 0 && n > 0 && static_cast<size_t>(n) < sizeof line) {
        double per_second = static_cast<double>(done) / seconds;
        amount(rate, per_second);
        n += snprintf(line + n, sizeof line - static_cast<size_t>(n), ", %s/s", rate);
        if (bytes_total > done && static_cast<size_t>(n) < sizeof line) {
            // 300 MiB left at 4 MiB/s is 75 seconds, shown as "1:15 left".
            auto left = static_cast<uint64_t>(static_cast<double>(bytes_total - done) / per_second);
            n += snprintf(line + n, sizeof line - static_cast<size_t>(n),
                          ", %" PRIu64 ":%02" PRIu64 " left", left / 60, left % 60);
        }
    }
    if (n < 0) return;
    size_t length = std::min(static_cast<size_t>(n), sizeof line - 1);
    // Over what was there: blanks where the last line was longer.
    std::string text = "\r";
    text.append(line, length);
    // After 60 characters, a line of 52 gets 8 blanks; drawn then becomes 52, as blanks need no
    // wiping.
    if (drawn > length) text.append(drawn - length, ' ');
    (void)fwrite(text.data(), 1, text.size(), stderr);
    (void)fflush(stderr);
    drawn = length;
}

void progress::clear() {
    if (drawn == 0) return;
    std::string text = "\r";
    text.append(drawn, ' ');
    text += '\r';
    (void)fwrite(text.data(), 1, text.size(), stderr);
    (void)fflush(stderr);
    drawn = 0;
}
