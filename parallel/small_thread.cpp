/*
 * Starts a function on a new thread and waits for it, with std::thread on Windows and with
 * pthreads elsewhere, where the stack size can be set. There the function lives on the heap, and
 * runBody receives its address and calls it.
 */
#include "parallel/small_thread.h"

#include <system_error>
#include <utility>

namespace tormil {

#ifdef _WIN32

SmallThread::SmallThread(std::function<void()> body) : thread_(std::move(body)) {}

void SmallThread::join() {
    thread_.join();
}

#else

namespace {

void* runBody(void* body) {
    (*static_cast<std::function<void()>*>(body))();
    return nullptr;
}

}  // namespace

SmallThread::SmallThread(std::function<void()> body)
    : body_(std::make_unique<std::function<void()>>(std::move(body))) {
    pthread_attr_t attributes;
    int error = pthread_attr_init(&attributes);
    if (error == 0) {
        error = pthread_attr_setstacksize(&attributes, kStackBytes);
        if (error == 0) {
            error = pthread_create(&handle_, &attributes, runBody, body_.get());
        }
        // The attributes matter only while the thread is created. The result of this call is
        // dropped, so error still tells how the steps above went.
        pthread_attr_destroy(&attributes);
    }
    if (error != 0) {
        throw std::system_error(error, std::generic_category(), "pthread_create");
    }
}

void SmallThread::join() {
    const int error = pthread_join(handle_, nullptr);
    if (error != 0) {
        throw std::system_error(error, std::generic_category(), "pthread_join");
    }
}

#endif

}  // namespace tormil
