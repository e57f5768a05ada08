// Running another program while this process keeps serving its event loop: a clipboard owner
// must answer the X server's requests while xclip reads from it.
#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace app_test {

/// Runs `argv` (with `input` on its standard input unless null) while serving the event loop;
/// its standard output, or "<not started>".
inline QString RunServing(const QStringList& argv, const QByteArray& input = {}) {
    QProcess p;
    p.start(argv.front(), argv.mid(1));
    if (!p.waitForStarted(10000))
        return "<not started>";
    if (!input.isNull()) {
        p.write(input);
        p.closeWriteChannel();
    }
    QElapsedTimer t;
    t.start();
    while (p.state() != QProcess::NotRunning && t.elapsed() < 20000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        p.waitForFinished(10);
    }
    return QString::fromUtf8(p.readAllStandardOutput());
}

/// Serves the event loop until `done` or `timeoutMs` passes; whether `done` came.
template <typename Done> bool ServeUntil(Done done, int timeoutMs = 10000) {
    QElapsedTimer waited;
    waited.start();
    while (!done() && waited.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return done();
}

} // namespace app_test
