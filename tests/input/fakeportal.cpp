// A stand-in for the desktop portal's RemoteDesktop on a private session bus: answers each
// request at once with a granted Response (Start refused with FAKEPORTAL_REFUSE set), hands out a
// new restore token on each Start, and writes every call it gets to the file named by its argument,
// one line each.
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QFile>
#include <QTimer>

#include <cstdio>

namespace {

class FakePortal : public QDBusVirtualObject {
  public:
    explicit FakePortal(const QString &log) : log_(log) { log_.open(QIODevice::WriteOnly); }

    QString introspect(const QString &) const override { return {}; }

    bool handleMessage(const QDBusMessage &m, const QDBusConnection &bus) override {
        const QString method = m.member();
        const QVariantList args = m.arguments();
        if (m.interface() == "org.freedesktop.DBus.Properties" && method == "Get") {
            bus.send(m.createReply(QVariant::fromValue(QDBusVariant(uint(1)))));
            return true;
        }
        if (method == "NotifyKeyboardKeysym") {
            write(QString("keysym %1 %2")
                      .arg(args.value(2).toInt(), 0, 16)
                      .arg(args.value(3).toUInt()));
            bus.send(m.createReply());
            return true;
        }
        QVariantMap options = qdbus_cast<QVariantMap>(args.value(args.size() - 1));
        QVariantMap results;
        uint code = 0;
        if (method == "CreateSession") {
            write("CreateSession");
            results["session_handle"] = "/org/freedesktop/portal/desktop/session/fake/1";
        } else if (method == "SelectDevices") {
            write(QString("SelectDevices types=%1 persist_mode=%2 restore_token=%3")
                      .arg(options.value("types").toUInt())
                      .arg(options.value("persist_mode").toUInt())
                      .arg(options.value("restore_token").toString()));
        } else if (method == "Start") {
            write("Start");
            if (qEnvironmentVariableIsSet("FAKEPORTAL_REFUSE")) {
                code = 1; // the user said no in the consent dialog
            } else {
                results["devices"] = uint(1);
                results["restore_token"] = QString("token-%1").arg(++starts_);
            }
        } else {
            write("unknown " + method);
            bus.send(m.createErrorReply("org.freedesktop.DBus.Error.UnknownMethod", method));
            return true;
        }
        QString caller = m.service().mid(1).replace('.', '_');
        QString path = "/org/freedesktop/portal/desktop/request/" + caller + "/" +
                       options.value("handle_token").toString();
        bus.send(m.createReply(QVariant::fromValue(QDBusObjectPath(path))));
        QDBusMessage response =
            QDBusMessage::createSignal(path, "org.freedesktop.portal.Request", "Response");
        response << code << results;
        bus.send(response);
        return true;
    }

  private:
    void write(const QString &line) {
        log_.write((line + "\n").toUtf8());
        log_.flush();
    }
    QFile log_;
    int starts_ = 0;
};

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    QDBusConnection bus = QDBusConnection::sessionBus();
    FakePortal portal(QString::fromLocal8Bit(argv[1]));
    if (!bus.registerVirtualObject("/org/freedesktop/portal/desktop", &portal) ||
        !bus.registerService("org.freedesktop.portal.Desktop")) {
        std::fprintf(stderr, "fakeportal: cannot register on the session bus\n");
        return 1;
    }
    return app.exec();
}
