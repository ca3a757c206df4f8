// Parts of the process's state a test changes for a while and puts back: its time zone, and the
// user it acts as.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

// Pins the process's time zone for the life of the object (each test runs in its own process).
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* tz) {
        if (const char* old = std::getenv("TZ")) old_ = old;
        setenv("TZ", tz, 1);
        tzset();
    }
    ~ScopedTimeZone() {
        if (old_)
            setenv("TZ", old_->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    std::optional<std::string> old_;
};

// Root reads and writes every file whatever its mode: a test of a file it may not read or write
// takes another user's identity for as long as the object lives.
class AsAnotherUser {
public:
    AsAnotherUser() {
        if (geteuid() == 0) switched_ = seteuid(65534) == 0;
    }
    ~AsAnotherUser() {
        if (switched_) {
            EXPECT_EQ(seteuid(0), 0);
        }
    }
    AsAnotherUser(const AsAnotherUser&) = delete;
    AsAnotherUser& operator=(const AsAnotherUser&) = delete;

private:
    bool switched_ = false;
};
