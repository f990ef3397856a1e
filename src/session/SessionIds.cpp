/*
 * Runs a request's constructor function and turns a CAppException into a null result, announced
 * only if asked; other exceptions pass through.
 */
#include "core/Announce.h"
#include "core/AppException.h"
#include "session/SessionIds.h"
#include "protocol/OrvelXml.h"

COrvelXml* BuildRequest(const char* kind, const std::function<COrvelXml*()>& make, QObject* owner, bool announce) {
    try {
        return make();
    } catch (const CAppException& e) {
        if (announce)
            AnnounceError(IDS_CONSTRUCT_REQUEST, owner, QString::fromLatin1(kind), e.Text());
    }
    return nullptr;
}
