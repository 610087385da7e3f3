/*
 * Provides a small HTTPS server on the loopback address, with its own throwaway certificate, for
 * tests of network code. The certificate is made first and handed to the server, and a client has
 * to be told to trust it. Tests register answers by path; the server records the head of each
 * request it receives and then looks up the answer. It works through signals, so it answers only
 * while the event loop of its thread runs.
 */
#pragma once

#include <QByteArray>
#include <QHash>
#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTimer>
#include <QUrl>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <vector>

namespace corvint::test {

// A key and a self-signed certificate for the address 127.0.0.1, made afresh for each test run.
struct TestCertificate {
    QSslKey key;
    QSslCertificate certificate;

    TestCertificate()
    {
        EVP_PKEY *pkey = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
        X509 *x509 = X509_new();
        // The field counts from zero, so 2 means version 3, the one that allows extensions.
        X509_set_version(x509, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(x509), 1);
        // The validity starts an hour in the past, so a certificate used at once is not rejected
        // as not yet valid.
        X509_gmtime_adj(X509_getm_notBefore(x509), -3600);
        X509_gmtime_adj(X509_getm_notAfter(x509), 3600);
        X509_set_pubkey(x509, pkey);
        X509_NAME *name = X509_get_subject_name(x509);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>("127.0.0.1"), -1,
                                   -1, 0);
        // Issuer and subject are the same name, as a self-signed certificate requires.
        X509_set_issuer_name(x509, name);
        X509V3_CTX context;
        X509V3_set_ctx_nodb(&context);
        X509V3_set_ctx(&context, x509, x509, nullptr, nullptr, 0);
        // Clients look for an IP address among the subject alternative names, so the common name
        // alone would not do. CA:TRUE lets the certificate act as its own trust anchor.
        for (const auto &[nid, value] :
             {std::pair{NID_subject_alt_name, "IP:127.0.0.1"}, std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
            X509_EXTENSION *extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
            // X509_add_ext stores a copy, so the extension made here still has to be freed.
            X509_add_ext(x509, extension, -1);
            X509_EXTENSION_free(extension);
        }
        // The signature covers the names, dates, key and extensions, so it has to come after all
        // of them are set.
        X509_sign(x509, pkey, EVP_sha256());

        BIO *keyOut = BIO_new(BIO_s_mem());
        PEM_write_bio_PrivateKey(keyOut, pkey, nullptr, nullptr, 0, nullptr, nullptr);
        BIO *certOut = BIO_new(BIO_s_mem());
        PEM_write_bio_X509(certOut, x509);
        key = QSslKey(read(keyOut), QSsl::Ec);
        certificate = QSslCertificate(read(certOut));
        BIO_free(keyOut);
        BIO_free(certOut);
        X509_free(x509);
        EVP_PKEY_free(pkey);
    }

private:
    // The pointer leads into the BIO's own buffer. QByteArray copies the bytes, so the result
    // outlives BIO_free.
    static QByteArray read(BIO *bio)
    {
        char *data = nullptr;
        const long size = BIO_get_mem_data(bio, &data);
        return QByteArray(data, qsizetype(size));
    }
};

// An HTTPS server on 127.0.0.1 that answers each path as told and keeps what it was sent.
class LoopbackServer {
public:
    // Tests fill this by position, so the order of the members is part of its use.
    struct Route {
        int status = 200;
        QByteArray body;
        QList<QPair<QByteArray, QByteArray>> headers;
        // Never answers: for deadlines.
        bool silent = false;
        // No Content-Length: the body ends when the connection closes.
        bool omitLength = false;
    };

    explicit LoopbackServer(const TestCertificate &tls)
    {
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.setLocalCertificate(tls.certificate);
        configuration.setPrivateKey(tls.key);
        configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
        m_server.setSslConfiguration(configuration);
        // The signal comes once the connection is in the queue, so accept() finds it there.
        QObject::connect(&m_server, &QTcpServer::pendingConnectionAvailable, &m_server, [this] { accept(); });
        // No port is given, so the system picks a free one; port() and url() mean something only
        // from here on.
        m_server.listen(QHostAddress::LocalHost);
    }

    quint16 port() const { return m_server.serverPort(); }
    QUrl url(const QString &path) const { return QUrl(QStringLiteral("https://127.0.0.1:%1%2").arg(port()).arg(path)); }

    void route(const QString &path, Route answer) { m_routes[path] = std::move(answer); }

    // Each request's head (request line and headers) as received.
    std::vector<QByteArray> requests;
    int connections = 0;

private:
    void accept()
    {
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            ++connections;
            // A request may arrive in several pieces. The buffer belongs to one connection and is
            // kept alive by the lambda below, which goes when the socket does.
            auto buffer = std::make_shared<QByteArray>();
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                *buffer += socket->readAll();
                // One read may hold several requests, so heads are taken until no blank line is
                // left. Request bodies are not handled.
                for (qsizetype end = buffer->indexOf("\r\n\r\n"); end >= 0; end = buffer->indexOf("\r\n\r\n")) {
                    const QByteArray head = buffer->left(end);
                    buffer->remove(0, end + 4);
                    requests.push_back(head);
                    answer(socket, head);
                }
            });
        }
    }

    void answer(QTcpSocket *socket, const QByteArray &head)
    {
        // "GET /feed HTTP/1.1" splits into three words, of which the second is the path. It has to
        // match a route exactly, and any other path gets a 404.
        const QList<QByteArray> words = head.left(head.indexOf("\r\n")).split(' ');
        const QString path = words.size() > 1 ? QString::fromLatin1(words[1]) : QString();
        const auto found = m_routes.constFind(path);
        const Route route = found == m_routes.constEnd() ? Route{404, "not here", {}, false, false} : *found;
        if (route.silent)
            return;
        QByteArray response = "HTTP/1.1 " + QByteArray::number(route.status) + " Status\r\n";
        if (route.omitLength)
            response += "Connection: close\r\n";
        else
            response += "Content-Length: " + QByteArray::number(route.body.size()) + "\r\n";
        for (const auto &[name, value] : route.headers)
            response += name + ": " + value + "\r\n";
        response += "\r\n" + route.body;
        socket->write(response);
        // disconnectFromHost closes only after the pending bytes are written, so the body arrives
        // whole.
        if (route.omitLength)
            socket->disconnectFromHost();
    }

    QSslServer m_server;
    QHash<QString, Route> m_routes;
};

} // namespace corvint::test
