#include "librarythread.h"

#include <QEventLoop>
#include <QSemaphore>

#include <exception>

CLibraryThread::CLibraryThread() : m_pWorker(new QObject)
{
    m_thread.setObjectName("debug library");
    m_pWorker->moveToThread(&m_thread);
    m_thread.start();
}

CLibraryThread::~CLibraryThread()
{
    m_thread.quit();
    m_thread.wait();
    delete m_pWorker;
}

void CLibraryThread::RunJob(const std::function<void()>& job)
{
    // A call from inside a running call would overlap it on the library.
    Q_ASSERT(!m_bRunning);
    m_bRunning = true;
    QEventLoop loop;
    QSemaphore finished;
    std::exception_ptr failure;
    QMetaObject::invokeMethod(
        m_pWorker,
        [&] {
            // What the call throws (memory running out while it copies a
            // block, say) belongs to the caller, not to the library's thread.
            try
            {
                job();
            }
            catch (...)
            {
                failure = std::current_exception();
            }
            // Posted before the release: once the caller holds the semaphore
            // the worker touches nothing of the caller's any more, and the
            // loop may go (taking a quit not yet delivered with it).
            QMetaObject::invokeMethod(
                &loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
            finished.release();
        },
        Qt::QueuedConnection);
    loop.exec();
    // At once after the quit above; when the application quit all its loops
    // early, this waits for the call without handling events.
    finished.acquire();
    m_bRunning = false;
    if (failure)
        std::rethrow_exception(failure);
}
