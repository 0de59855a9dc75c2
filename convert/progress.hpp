// The progress line of a run over many files: files done of all, bytes,
// rate and time left, redrawn in place on a terminal a few times a second
// and cleared at the end. Reports go through it, so that none is drawn over.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <thread>

class progress {
  public:
    // Shown only where shown is true: on a terminal, for more than one file.
    progress(bool shown, size_t files, uint64_t bytes);
    ~progress(); // the line cleared
    progress(const progress &) = delete;
    progress &operator=(const progress &) = delete;

    void read(uint64_t bytes) { bytes_done.fetch_add(bytes, std::memory_order_relaxed); }
    void file_done() { files_done.fetch_add(1, std::memory_order_relaxed); }

    // Holds the line away while a report is written: clears it, and lets
    // the next redraw bring it back.
    class report_lock {
      public:
        explicit report_lock(progress &p);
        ~report_lock();

      private:
        progress &owner;
    };

    // Clears the line for good (before the run's last words).
    void finish();

  private:
    void draw();  // with lock held
    void clear(); // with lock held
    void run();

    bool shown;
    size_t files_total;
    uint64_t bytes_total;
    std::atomic<size_t> files_done{0};
    std::atomic<uint64_t> bytes_done{0};
    std::chrono::steady_clock::time_point start;

    std::mutex lock;  // standard error, and what is drawn on it
    size_t drawn = 0; // characters of the line on the terminal now
    bool stopping = false;
    std::condition_variable wake;
    std::thread drawer;
};
