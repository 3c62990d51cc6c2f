#pragma once
// Hears the answer to one question asked of the desktop's file chooser: the
// portal sends it as a D-Bus signal, which only a Qt slot can receive.
#include <QObject>
#include <QVariantMap>
#include <functional>

namespace brim::views::files {

class PortalAnswer : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void(uint code, const QVariantMap& results)>;
    explicit PortalAnswer(Handler handler, QObject* parent = nullptr) : QObject(parent), handler_(std::move(handler)) {}

public slots:
    void response(uint code, const QVariantMap& results) {
        if (handler_) handler_(code, results);
    }

private:
    Handler handler_;
};

}  // namespace brim::views::files
