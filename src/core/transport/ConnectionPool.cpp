/*
 * Keeps one list of HttpConnection objects per lane and hands out a connection per request.
 * acquire reuses an idle, usable connection to the same address and port, or else makes a new one.
 * When the lane is full, acquire evicts the first idle connection, or gives none when every
 * connection is busy. Each connection's released and expired signals come back to released and
 * drop, which remove and later delete it. The pool is created on the application's thread,
 * parented to the application. Once its destructor has begun, m_closing makes instance and acquire
 * return null.
 */
#include "ConnectionPool.h"

#include "HttpConnection.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>

#include <algorithm>

namespace brevant {

ConnectionPool* ConnectionPool::instance() {
    // A QPointer becomes null once the application deletes the pool.
    static QPointer<ConnectionPool> pool;
    QCoreApplication* app = QCoreApplication::instance();
    // Sockets belong to the thread of the application's event loop, the one the clients live on.
    if (!app || QCoreApplication::closingDown() || QThread::currentThread() != app->thread())
        return nullptr;
    if (!pool)
        pool = new ConnectionPool(app); // outlives every client, whose requests may outlive it
    // During the destructor, a request resumed by a deleted connection that asks again gets null
    // here.
    return pool->m_closing ? nullptr : pool.data();
}

ConnectionPool::~ConnectionPool() {
    m_closing = true;
    // The lists are copied and emptied before any connection is deleted. A deleted connection may
    // resume a request during this, and that request then finds nothing here to reuse.
    const QList<HttpConnection*> all = m_user + m_background;
    m_user.clear();
    m_background.clear();
    for (HttpConnection* connection : all) {
        connection->disconnect(this);
        delete connection; // ends a request still waiting on it
    }
}

HttpConnection* ConnectionPool::acquire(Lane lane, const HostAddress& address, quint16 port, bool fresh) {
    if (m_closing)
        return nullptr;
    QList<HttpConnection*>& pool = lanePool(lane);
    const QList<HttpConnection*> idle = [&] {
        QList<HttpConnection*> out;
        std::copy_if(pool.cbegin(), pool.cend(), std::back_inserter(out),
                     [](const HttpConnection* c) { return !c->busy(); });
        return out;
    }();
    if (!fresh) {
        // The most recently used first: the least likely to have been closed by the peer.
        for (auto it = idle.crbegin(); it != idle.crend(); ++it)
            if ((*it)->address() == address && (*it)->port() == port && (*it)->usable())
                return *it;
    }
    // When the lane is full, the first idle connection in list order gives way. With no idle
    // connection, the request is refused rather than queued.
    if (pool.size() >= kMaxConnectionsPerLane) {
        if (idle.isEmpty())
            return nullptr;
        drop(lane, idle.first());
    }
    auto* connection = new HttpConnection(address, port, this);
    connect(connection, &HttpConnection::released, this,
            [this, lane, connection](bool reusable) { released(lane, connection, reusable); });
    connect(connection, &HttpConnection::expired, this, [this, lane, connection] { drop(lane, connection); });
    pool.push_back(connection);
    return connection;
}

void ConnectionPool::released(Lane lane, HttpConnection* connection, bool reusable) {
    const QList<HttpConnection*>& pool = lanePool(lane);
    const auto idle =
        std::count_if(pool.cbegin(), pool.cend(), [](const HttpConnection* c) { return !c->busy(); });
    // A connection that cannot be reused is closed. A reusable one is also dropped while more than
    // kMaxIdlePerLane connections of its lane are idle.
    if (!reusable || idle > kMaxIdlePerLane)
        drop(lane, connection);
}

void ConnectionPool::drop(Lane lane, HttpConnection* connection) {
    // Does nothing for a busy connection or one already removed, so a second drop of the same
    // connection is harmless.
    if (connection->busy() || !lanePool(lane).removeOne(connection))
        return;
    connection->disconnect(this);
    // deleteLater, because drop may be running inside one of this connection's own signals.
    connection->deleteLater();
}

} // namespace brevant
