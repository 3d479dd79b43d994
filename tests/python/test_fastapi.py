"""A FastAPI app whose models hold entity classes: it serves and takes them
as JSON, and describes them in its OpenAPI document."""

import json
import typing

import pytest

try:
    import pydantic
    from fastapi import FastAPI
    from fastapi.testclient import TestClient
except Exception as error:  # Debian's fastapi needs pydantic 1, and its test client httpx
    pytest.skip(f"fastapi cannot be imported here: {type(error).__name__}: {error}", allow_module_level=True)


@pytest.fixture
def grants(core):
    resources = core.load_resources("jobs: {org: wildcard, env: partial_wildcard}")
    roles = core.load_roles("viewer/org: ['r:jobs/org']\nadmin/org: ['w:jobs/org,{env=prod}', viewer]\n", resources)
    return core.build_permission(resources, "r:jobs/acme,prod"), [core.build_role(roles, "admin/acme")]


@pytest.fixture
def client(core, grants):
    class Grants(pydantic.BaseModel):
        permission: core.Permission
        roles: typing.List[core.Role]

    app = FastAPI()

    @app.get("/grants", response_model=Grants)
    def read():
        permission, roles = grants
        return Grants(permission=permission, roles=roles)

    @app.post("/grants", response_model=Grants)
    def echo(body: Grants):
        return body

    return TestClient(app)


def as_json(value):
    return json.loads(json.dumps(value.dict(), default=lambda item: getattr(item, "value", None) or list(item)))


def test_responses_hold_the_dumps(client, grants):
    permission, roles = grants
    expected = {"permission": as_json(permission), "roles": [as_json(role) for role in roles]}
    response = client.get("/grants")
    assert response.status_code == 200
    assert response.json() == expected
    echoed = client.post("/grants", json=expected)
    assert echoed.status_code == 200, echoed.text
    assert echoed.json()["roles"][0]["sub_roles"][0]["name"] == "viewer"


def test_the_openapi_document_describes_the_fields(client):
    response = client.get("/openapi.json")
    assert response.status_code == 200, response.text
    fields = response.json()["components"]["schemas"]["Grants"]["properties"]
    assert fields["permission"]["properties"]["actions"]["items"]["enum"] == ["d", "deploy", "execute", "r", "w"]
    assert fields["roles"]["items"]["title"] == "Role"
