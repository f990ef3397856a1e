/*
 * Loads one shared library on demand and finds functions in it by name. A single mutex guards the
 * handle, the tried flag and the error text, which Symbol fills on failure.
 */
#include "platform/LazyLibrary.h"

#include <dlfcn.h>

void CLazyLibrary::Open() {
    // Set before the attempt, so that a failed open is not repeated.
    m_tried = true;
    m_handle = dlopen(m_fileName, RTLD_NOW | RTLD_LOCAL);
    if (!m_handle) {
        const char* reason = dlerror();
        m_errorText = QString::fromLocal8Bit(reason ? reason : m_fileName);
    }
}

void* CLazyLibrary::Symbol(const char* name) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_tried)
        Open();
    if (!m_handle)
        return nullptr;
    dlerror();
    void* address = dlsym(m_handle, name);
    if (!address) {
        const char* reason = dlerror();
        m_errorText = QString::fromLocal8Bit(reason ? reason : name);
    }
    return address;
}

bool CLazyLibrary::IsOpen() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_handle != nullptr;
}

QString CLazyLibrary::ErrorText() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_errorText;
}
