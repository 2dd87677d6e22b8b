#pragma once
// The one thread that talks to the debug library. A call to a real probe can
// take seconds; the dialog hands each one to this thread and keeps handling
// its own events (painting, the window system's pings) until the call
// returns, so a command's steps still read as one call after the other.
// Calls never overlap: the caller waits for each before it goes on.

#include <QThread>

#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

class CLibraryThread
{
public:
    CLibraryThread();
    // Waits for a running call, then ends the thread.
    ~CLibraryThread();
    CLibraryThread(const CLibraryThread&) = delete;
    CLibraryThread& operator=(const CLibraryThread&) = delete;

    // Runs call on the library's thread and returns its result; meanwhile
    // the calling thread runs a local event loop. Input the dialog must not
    // take meanwhile is its own business (see CTarvonDlg::eventFilter).
    template <typename F>
    auto Run(F&& call) -> decltype(call())
    {
        using R = decltype(call());
        if constexpr (std::is_void_v<R>)
        {
            RunJob(std::function<void()>(std::forward<F>(call)));
        }
        else
        {
            std::optional<R> result;
            RunJob([&] { result.emplace(call()); });
            return std::move(*result);
        }
    }

    // True while a call runs (and the caller's local event loop with it).
    bool IsRunning() const { return m_bRunning; }

private:
    void RunJob(const std::function<void()>& job);

    QThread m_thread;
    QObject* m_pWorker;  // lives in m_thread: the context the calls run in
    bool m_bRunning = false;
};
