// A stand-in for the desktop portal's RemoteDesktop and GlobalShortcuts on a private session bus:
// answers each request at once with a granted Response (Start refused with FAKEPORTAL_REFUSE set,
// BindShortcuts answered with the code in FAKEPORTAL_REFUSE_BIND), hands out a new restore token
// on each Start, logs a session's app id as its connection registered it, offers no GlobalShortcuts
// with FAKEPORTAL_NO_SHORTCUTS set, says RemoteDesktop's version is FAKEPORTAL_REMOTE_VERSION
// (2, the first with restore tokens, unless set), and writes every call it gets to the file named
// by its argument, one line each. The tests, as the desktop's user, press a bound shortcut by
// calling test.FakePortal.Activate(s id, s activation_token); EndShortcuts() ends the shortcuts'
// session as a desktop that revokes them does.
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

// Both the interface that calls are matched against and the one the shortcut signals are sent
// from.
const char kShortcuts[] = "org.freedesktop.portal.GlobalShortcuts";
// CreateSession hands this path out, Activated and Deactivated carry it, and Closed is emitted
// from it, so a client can match each signal to its session.
const char kShortcutSession[] = "/org/freedesktop/portal/desktop/session/fake/shortcuts";

// One object takes the calls for every path below the desktop path. handleMessage first settles
// property reads, registration, Close and the test calls, which get a plain reply; the portal's
// own requests then go through respond(), which adds a Response signal. Sessions are not tracked:
// closing or ending one changes no state here.
class FakePortal : public QDBusVirtualObject {
  public:
    // WriteOnly empties a log left by an earlier run.
    explicit FakePortal(const QString &log) : log_(log) { log_.open(QIODevice::WriteOnly); }

    QString introspect(const QString &) const override { return {}; }

    // Returns true on every path, unknown methods included, because each branch sends its own
    // reply; false would make QtDBus answer with an error as well. args.value(i) past the end
    // gives an empty variant, so a short call is logged with blanks.
    bool handleMessage(const QDBusMessage &m, const QDBusConnection &bus) override {
        const QString method = m.member();
        const QVariantList args = m.arguments();
        if (m.interface() == "org.freedesktop.DBus.Properties" && method == "Get") {
            // Argument 0 is the interface, argument 1 the property. The ?: turns an unset,
            // unparsable or 0 version into 2, while 1 stays 1. Every other property reads as 1.
            if (args.value(0).toString() == kShortcuts &&
                qEnvironmentVariableIsSet("FAKEPORTAL_NO_SHORTCUTS"))
                bus.send(m.createErrorReply("org.freedesktop.DBus.Error.UnknownInterface",
                                            "no such interface"));
            else if (args.value(1).toString() == "version" &&
                     args.value(0).toString() == "org.freedesktop.portal.RemoteDesktop")
                bus.send(m.createReply(QVariant::fromValue(QDBusVariant(
                    uint(qEnvironmentVariableIntValue("FAKEPORTAL_REMOTE_VERSION") ?: 2)))));
            else
                bus.send(m.createReply(QVariant::fromValue(QDBusVariant(uint(1)))));
            return true;
        }
        // Keyed by the caller's bus name, so a connection has to register before CreateSession;
        // otherwise that line ends in an empty "app=".
        if (m.interface() == "org.freedesktop.host.portal.Registry" && method == "Register") {
            apps_[m.service()] = args.value(0).toString();
            bus.send(m.createReply());
            return true;
        }
        if (m.interface() == "org.freedesktop.portal.Session" && method == "Close") {
            write("Close " + m.path());
            bus.send(m.createReply());
            return true;
        }
        if (m.interface() == "test.FakePortal" && method == "Activate") {
            QVariantMap options;
            // Without a token the key is left out altogether, not sent as an empty string.
            if (!args.value(1).toString().isEmpty())
                options["activation_token"] = args.value(1).toString();
            // One call stands for a press and its release; the time stamps run on, 1 and 2 for the
            // first call, 3 and 4 for the next.
            for (const char *name : {"Activated", "Deactivated"}) {
                QDBusMessage signal =
                    QDBusMessage::createSignal("/org/freedesktop/portal/desktop", kShortcuts, name);
                signal << QVariant::fromValue(QDBusObjectPath(kShortcutSession)) << args.value(0)
                       << qulonglong(++time_) << options;
                bus.send(signal);
            }
            // Replied to last, so both signals are already sent when the caller's call returns.
            bus.send(m.createReply());
            return true;
        }
        if (m.interface() == "test.FakePortal" && method == "EndShortcuts") {
            QDBusMessage signal = QDBusMessage::createSignal(
                kShortcutSession, "org.freedesktop.portal.Session", "Closed");
            signal << QVariantMap();
            bus.send(signal);
            bus.send(m.createReply());
            return true;
        }
        // Must come before the method names below: CreateSession exists on both interfaces and
        // would otherwise open a RemoteDesktop session.
        if (m.interface() == kShortcuts)
            return shortcuts(m, bus);
        // Handled before the options are read, since its last argument is the key state and not a
        // map, and it gets no Response. Keysym 0xff0d with state 1 is logged as "keysym ff0d 1".
        if (method == "NotifyKeyboardKeysym") {
            write(QString("keysym %1 %2")
                      .arg(args.value(2).toInt(), 0, 16)
                      .arg(args.value(3).toUInt()));
            bus.send(m.createReply());
            return true;
        }
        // The requests below carry their options map last, however many arguments precede it.
        QVariantMap options = qdbus_cast<QVariantMap>(args.value(args.size() - 1));
        QVariantMap results;
        uint code = 0;
        if (method == "CreateSession") {
            write("CreateSession app=" + apps_.value(m.service()));
            // A plain string here, but an object path in shortcuts().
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
                // Only granted starts count: the first gives token-1, and a refused one uses up no
                // number.
                results["restore_token"] = QString("token-%1").arg(++starts_);
            }
        } else {
            return unknown(m, bus, "unknown ");
        }
        respond(m, bus, options, code, results);
        return true;
    }

  private:
    bool shortcuts(const QDBusMessage &m, const QDBusConnection &bus) {
        const QString method = m.member();
        const QVariantList args = m.arguments();
        QVariantMap options = qdbus_cast<QVariantMap>(args.value(args.size() - 1));
        QVariantMap results;
        uint code = 0;
        if (method == "CreateSession") {
            write("shortcuts CreateSession app=" + apps_.value(m.service()));
            results["session_handle"] = QVariant::fromValue(QDBusObjectPath(kShortcutSession));
        } else if (method == "BindShortcuts") {
            // (o session_handle, a(sa{sv}) shortcuts, s parent_window, a{sv} options)
            QString line =
                "shortcuts BindShortcuts session=" + args.value(0).value<QDBusObjectPath>().path() +
                " parent=" + args.value(2).toString();
            // The list arrives still marshalled and is read in order: each structure must be
            // closed before the next is opened, and atEnd() refers to the array entered.
            const QDBusArgument list = args.value(1).value<QDBusArgument>();
            list.beginArray();
            while (!list.atEnd()) {
                QString id;
                QVariantMap props;
                list.beginStructure();
                list >> id >> props;
                list.endStructure();
                line += " " + id + " description=" + props.value("description").toString() +
                        " preferred_trigger=" + props.value("preferred_trigger").toString();
            }
            list.endArray();
            write(line);
            // Unset reads as 0, which grants; the line above is logged whatever the code.
            code = qEnvironmentVariableIntValue("FAKEPORTAL_REFUSE_BIND");
        } else {
            return unknown(m, bus, "shortcuts unknown ");
        }
        respond(m, bus, options, code, results);
        return true;
    }

    bool unknown(const QDBusMessage &m, const QDBusConnection &bus, const QString &what) {
        write(what + m.member());
        bus.send(m.createErrorReply("org.freedesktop.DBus.Error.UnknownMethod", m.member()));
        return true;
    }

    // The Request object's path goes back at once, its Response right after.
    void respond(const QDBusMessage &m, const QDBusConnection &bus, const QVariantMap &options,
                 uint code, const QVariantMap &results) {
        // Caller ":1.42" with handle_token "t" gives ".../request/1_42/t". The client can work
        // this path out beforehand and subscribe before it calls, so the immediate Response is not
        // missed.
        QString caller = m.service().mid(1).replace('.', '_');
        QString path = "/org/freedesktop/portal/desktop/request/" + caller + "/" +
                       options.value("handle_token").toString();
        bus.send(m.createReply(QVariant::fromValue(QDBusObjectPath(path))));
        QDBusMessage response =
            QDBusMessage::createSignal(path, "org.freedesktop.portal.Request", "Response");
        response << code << results;
        bus.send(response);
    }

    void write(const QString &line) {
        log_.write((line + "\n").toUtf8());
        // Flushed per line so that a test can read the log while this process still runs.
        log_.flush();
    }
    QFile log_;
    int starts_ = 0;
    qulonglong time_ = 0;
    QMap<QString, QString> apps_; // the app id each connection registered
};

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    QDBusConnection bus = QDBusConnection::sessionBus();
    FakePortal portal(QString::fromLocal8Bit(argv[1]));
    // SubPath brings calls on session paths, such as Close, to the same object. The object is
    // registered before the name, so a client that waits for the name finds it ready.
    if (!bus.registerVirtualObject("/org/freedesktop/portal/desktop", &portal,
                                   QDBusConnection::SubPath) ||
        !bus.registerService("org.freedesktop.portal.Desktop")) {
        std::fprintf(stderr, "fakeportal: cannot register on the session bus\n");
        return 1;
    }
    return app.exec();
}
