#include "testserverfixture.h"

TestServerFixture::TestServerFixture() : m_server(std::make_unique<TestServer>())
{
    m_server->start(0);
}

TestServerFixture::~TestServerFixture() = default;
