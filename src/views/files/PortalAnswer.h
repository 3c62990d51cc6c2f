#pragma once
// Hears the answers of the desktop's file chooser: the portal sends each as
// a D-Bus signal, which only a Qt slot can receive. The whole message comes
// through, so its sender and request path can be told apart.
#include <QDBusMessage>
#include <QObject>
#include <functional>

namespace brim::views::files {

class PortalAnswer : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void(const QDBusMessage& response)>;
    explicit PortalAnswer(Handler handler, QObject* parent = nullptr) : QObject(parent), handler_(std::move(handler)) {}

public slots:
    void response(const QDBusMessage& message) {
        if (handler_) handler_(message);
    }

private:
    Handler handler_;
};

}  // namespace brim::views::files
