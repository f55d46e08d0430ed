/*
 * Turns each store operation into one SQL statement: a public method makes sure the connection is
 * open, asks its mapper for the statement, executes it on that connection and, for a read, has the
 * same mapper turn the result into tokens or pairs. The first step that does not answer kStoreOk
 * ends the operation, and its code reaches the caller unchanged. The two classes follow this path
 * over separate connections and share only the helpers in the anonymous namespace.
 */
#include "database/TokenStore.h"

#include "sql/StoreResult.h"

namespace ZEL::Store {
namespace {

// The list holds the store's own mapper, shared rather than copied, so the connection and the
// statements work from the same one.
template <typename Mapper>
ConnectionPtr connectionFor(const std::shared_ptr<Mapper>& mapper, const std::string& path, FileCreation creation) {
    auto mappers = std::make_shared<MapperList>(MapperList{mapper});
    return std::make_shared<DatabaseConnection>(std::move(mappers), path, creation);
}

// A connection that is ready already answers kStoreOk without a second open, so operations can
// come through here each time.
StoreResult openConnection(const ConnectionPtr& connection) {
    if (!connection) return kStoreFailure;
    return connection->isReady() ? kStoreOk : connection->open();
}

}  // namespace

TokenStore::TokenStore(const std::string& path, std::shared_ptr<ZEL::Crypto::CryptoHash> digest, FileCreation creation)
    : m_mapper(std::make_shared<TokenMapper>(std::move(digest))) {
    // Set in the body because it needs the finished m_mapper: the class declares m_connection
    // first, so an initializer for it would run before the mapper existed.
    m_connection = connectionFor(m_mapper, path, creation);
}

TokenStore::~TokenStore() {
    // A close that fails (a statement still alive) leaves the handle to the connection's own
    // destructor, which closes it regardless.
    if (m_connection && m_connection->isOpened()) static_cast<void>(m_connection->close());
}

StoreResult TokenStore::open() { return openConnection(m_connection); }
StoreResult TokenStore::close() { return m_connection ? m_connection->close() : kStoreFailure; }

// Tests the mapper as well as the connection, so the operations use m_mapper after this call
// without a check of their own.
StoreResult TokenStore::ensureOpen() {
    if (!m_mapper || !m_connection) return kStoreFailure;
    return openConnection(m_connection);
}

StoreResult TokenStore::run(const StatementPtr& statement) {
    // A mapper that hands back no statement ends the operation here, before the null is
    // dereferenced.
    if (!statement) return kStoreFailure;
    return statement->execute(m_connection.get());
}

StoreResult TokenStore::loadTokens(std::shared_ptr<TokenList>& tokens, std::vector<std::string>* refused) {
    if (const StoreResult opened = ensureOpen(); opened != kStoreOk) return opened;
    const StatementPtr search = m_mapper->createSearchStatement();
    if (const StoreResult code = run(search); code != kStoreOk) return code;
    return m_mapper->load(search->result(), tokens, refused);
}

StoreResult TokenStore::addToken(const TokenPtr& token) {
    if (const StoreResult opened = ensureOpen(); opened != kStoreOk) return opened;
    return run(m_mapper->createInsertStatement(token));
}

StoreResult TokenStore::deleteToken(const std::string& serial) {
    if (const StoreResult opened = ensureOpen(); opened != kStoreOk) return opened;
    return run(m_mapper->createDeleteStatement(serial));
}

StoreResult TokenStore::deleteAllTokens() {
    if (const StoreResult opened = ensureOpen(); opened != kStoreOk) return opened;
    // No serial number is passed, unlike in deleteToken, so nothing narrows the delete to one row.
    return run(m_mapper->createDeleteStatement());
}

StoreResult TokenStore::setTokenLabel(const TokenPtr& token, const std::string& label) {
    if (const StoreResult opened = ensureOpen(); opened != kStoreOk) return opened;
    // The label goes over as pointer and length, so its size counts and not a terminating zero.
    const ZtpBytes bytes(reinterpret_cast<const unsigned char*>(label.data()), static_cast<unsigned>(label.size()));
    return run(m_mapper->createSetLabelStatement(token, bytes));
}

StoreResult TokenStore::readToken(const std::string& serial, TokenPtr& token) {
    // Cleared before anything can fail, so a token left from an earlier read is never taken for
    // this row's.
    token.reset();
    if (const StoreResult opened = ensureOpen(); opened != kStoreOk) return opened;
    const StatementPtr search = m_mapper->createSearchStatement(m_mapper->keyColumn(), DataValue::text(serial));
    if (const StoreResult code = run(search); code != kStoreOk) return code;
    std::shared_ptr<TokenList> tokens;
    std::vector<std::string> refused;
    // Must come before the size test: a row refused for its MAC is left out of the list and would
    // otherwise be reported as kStoreNotFound.
    if (const StoreResult code = m_mapper->load(search->result(), tokens, &refused); code != kStoreOk) return code;
    // No row and more than one both end here, so front() is reached with exactly one token.
    if (tokens->size() != 1) return kStoreNotFound;
    token = tokens->front();
    return kStoreOk;
}

StoreResult TokenStore::setExtendedAttributes(const TokenPtr& token, const std::string& attributes) {
    if (const StoreResult opened = ensureOpen(); opened != kStoreOk) return opened;
    const ZtpBytes bytes(reinterpret_cast<const unsigned char*>(attributes.data()),
                         static_cast<unsigned>(attributes.size()));
    return run(m_mapper->createSetExtendedAttributesStatement(token, bytes));
}

KeyValueStore::KeyValueStore(const std::string& path, FileCreation creation)
    : m_mapper(std::make_shared<KeyValueMapper>()) {
    m_connection = connectionFor(m_mapper, path, creation);
}

KeyValueStore::~KeyValueStore() {
    // A close that fails (a statement still alive) leaves the handle to the connection's own
    // destructor, which closes it regardless.
    if (m_connection && m_connection->isOpened()) static_cast<void>(m_connection->close());
}

StoreResult KeyValueStore::open() { return openConnection(m_connection); }
StoreResult KeyValueStore::close() { return m_connection ? m_connection->close() : kStoreFailure; }

// The transaction templates in the header call this first as well; operations made inside them run
// on the same m_connection and so belong to the open transaction.
StoreResult KeyValueStore::ensureOpen() {
    if (!m_mapper || !m_connection) return kStoreFailure;
    return openConnection(m_connection);
}

StoreResult KeyValueStore::run(const StatementPtr& statement) {
    if (!statement) return kStoreFailure;
    return statement->execute(m_connection.get());
}

// Unlike TokenStore::readToken, this leaves pair as it was when the read fails, so callers must go
// by the code.
StoreResult KeyValueStore::get(const std::string& key, KeyValuePairPtr& pair) {
    if (const StoreResult opened = ensureOpen(); opened != kStoreOk) return opened;
    const StatementPtr search = m_mapper->createSearchByKeyStatement(key);
    if (const StoreResult code = run(search); code != kStoreOk) return code;
    std::shared_ptr<KeyValueList> pairs;
    if (const StoreResult code = m_mapper->toPairs(search->result(), pairs); code != kStoreOk) return code;
    if (pairs->empty()) return kStoreNotFound;
    pair = pairs->front();
    return kStoreOk;
}

StoreResult KeyValueStore::insert(const KeyValuePairPtr& pair) {
    if (const StoreResult opened = ensureOpen(); opened != kStoreOk) return opened;
    return run(m_mapper->createInsertStatement(pair));
}

StoreResult KeyValueStore::update(const KeyValuePairPtr& pair) {
    if (const StoreResult opened = ensureOpen(); opened != kStoreOk) return opened;
    return run(m_mapper->createUpdateStatement(pair));
}

StoreResult KeyValueStore::remove(const std::string& key) {
    if (const StoreResult opened = ensureOpen(); opened != kStoreOk) return opened;
    return run(m_mapper->createDeleteStatement(key));
}

}  // namespace ZEL::Store
