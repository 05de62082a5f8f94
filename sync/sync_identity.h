// Who a request to the sync service comes from: this device's id, kept in
// the secure storage, and the shared copy the business syncs with.
#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <memory>

namespace kestrum {

class SecureSettings;

// The secure-storage key of the device id.
inline const QString deviceIdStorageKey = QStringLiteral("kx.device.v1");
// The member of every request body that names the business's shared copy.
inline const QString copyIdentityMember = QStringLiteral("copy_id");

// The device id: the stored one when it looks like one, otherwise 24 new
// random bytes in base64url without padding, stored first.
QCoro::Task<QString> readOrCreateDeviceId(std::shared_ptr<SecureSettings> storage);

} // namespace kestrum
