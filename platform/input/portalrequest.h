/* portalrequest.h - one answer of the desktop portal: a call answers a Request object at
 * once and its Response signal carries the outcome later (after a consent dialog, say). */
#ifndef DATAPOP_PORTALREQUEST_H
#define DATAPOP_PORTALREQUEST_H

#include <QEventLoop>
#include <QObject>
#include <QVariantMap>

namespace datapop::input {

class PortalRequest : public QObject {
    Q_OBJECT
  public:
    bool done = false;
    uint response = 2; // 0 granted, 1 cancelled by the user, 2 ended otherwise
    QVariantMap results;
    QEventLoop loop;

  public slots:
    void onResponse(uint code, const QVariantMap &answer) {
        response = code;
        results = answer;
        done = true;
        loop.quit();
    }
};

} // namespace datapop::input

#endif
