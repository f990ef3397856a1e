// quillo-store-writer FOLDER SENDER SCENARIO [CRASH-STEP]
//
// Runs one message store operation on the store of SENDER in FOLDER and, with
// CRASH-STEP n > 0, kills itself at the n-th disk step of it (loading included). Used by the crash
// test; exits 0 when the operation finished (printing "steps N"), 2 when it failed.
//
// Scenarios:
//   append     add one message and save
//   append3    add three messages, then save once
//   tidy       mark messages 1 and 3 deleted, MaxMsgs 5, tidy
//   loop       endless appends and tidies (texts "n<k>", MaxMsgs 8); "saved" on stdout after the first
//   mark N...  mark the messages at the positions N deleted (View Messages)
//   positions N...  store the deleted list as positions alone (as older versions did)
//   login      the tidy of a login
//   deleted    print the deleted list ("deleted 3,7")
#include <QCoreApplication>
#include <QStringList>
#include <algorithm>
#include <cstdio>

#include "core/Announce.h"
#include "core/Settings.h"
#include "data/MessageRecord.h"
#include "data/MessageStore.h"

namespace {
bool AddText(CMessageStore& store, const QString& text) {
    CMessageRecord record;
    record.sender = store.Sender();
    record.text = text;
    record.parts = 1;
    return store.AddMessage(record);
}

int Loop(CMessageStore& store) {
    SetSettingInt(kOptions, "MaxMsgs", 8);
    int next = 0;
    CMessageRecord last;
    if (store.Count() > 0 && store.GetMessage(store.Count() - 1, &last))
        next = last.text.mid(1).toInt() + 1;
    for (bool first = true;; first = false) {
        if (!AddText(store, QStringLiteral("n%1").arg(next++)) || !store.Save())
            return 2;
        if (first) {
            std::printf("saved\n");
            std::fflush(stdout);
        }
        if (next % 5 == 0 && !store.Tidy())
            return 2;
    }
}
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4) {
        std::fprintf(stderr, "usage: quillo-store-writer FOLDER SENDER SCENARIO [CRASH-STEP]\n");
        return 64;
    }
    SetMessageBoxFunction([](QObject*, const QString& text, const QString&, int) {
        std::fprintf(stderr, "message: %s\n", text.toUtf8().constData());
        return int(IDOK);
    });
    const QString scenario = args[3];
    const bool listed = scenario == QLatin1String("mark") || scenario == QLatin1String("positions");
    // Counted from the load on, so that the roll-back of an interrupted save is covered too.
    if (args.size() > 4 && !listed)
        StoreDisk::SetCrashStep(args[4].toInt());
    CMessageStore store(args[2], args[1]);
    if (!store.Load())
        return 2;

    bool ok = false;
    if (scenario == QLatin1String("append")) {
        ok = AddText(store, QStringLiteral("new")) && store.Save();
    } else if (scenario == QLatin1String("append3")) {
        ok = AddText(store, QStringLiteral("new1")) && AddText(store, QStringLiteral("new2")) &&
             AddText(store, QStringLiteral("new3")) && store.Save();
    } else if (scenario == QLatin1String("tidy")) {
        SetSettingInt(kOptions, "MaxMsgs", 5);
        store.MarkDeleted(1);
        store.MarkDeleted(3);
        ok = store.Tidy();
    } else if (scenario == QLatin1String("loop")) {
        return Loop(store);
    } else if (scenario == QLatin1String("mark") || scenario == QLatin1String("positions")) {
        QList<int> positions;
        for (const QString& n : args.mid(4))
            positions.append(n.toInt());
        ok = scenario == QLatin1String("positions")
                 ? SaveDeletedMessages(store.Sender(), positions)
                 : std::all_of(positions.begin(), positions.end(), [&](int n) { return store.MarkDeleted(n); });
    } else if (scenario == QLatin1String("login")) {
        ok = store.Tidy();
    } else if (scenario == QLatin1String("deleted")) {
        QStringList list;
        for (int n : LoadDeletedMessages(store.Sender()))
            list.append(QString::number(n));
        std::printf("deleted %s\n", qPrintable(list.join(QLatin1Char(','))));
        return 0;
    } else {
        std::fprintf(stderr, "unknown scenario %s\n", argv[3]);
        return 64;
    }
    std::printf("steps %d\n", StoreDisk::StepCount());
    return ok ? 0 : 2;
}
