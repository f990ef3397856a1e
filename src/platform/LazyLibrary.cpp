#include "platform/LazyLibrary.h"

#include <dlfcn.h>

#include "core/DebugLog.h"

void CLazyLibrary::Open() {
    m_tried = true;
    m_handle = dlopen(m_fileName, RTLD_NOW | RTLD_LOCAL);
    if (!m_handle) {
        const char* reason = dlerror();
        m_errorText = QString::fromLocal8Bit(reason ? reason : m_fileName);
        LogText(LOG_WARN, "LazyLibrary", __LINE__, QStringLiteral("cannot open %1: %2\n").arg(QLatin1String(m_fileName), m_errorText));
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
        LogText(LOG_WARN, "LazyLibrary", __LINE__, QStringLiteral("no %1 in %2\n").arg(QLatin1String(name), QLatin1String(m_fileName)));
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
