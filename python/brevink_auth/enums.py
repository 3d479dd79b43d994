"""The package's vocabularies, mirrored by the native engine."""

from enum import Enum


class Action(str, Enum):
    D = "d"
    DEPLOY = "deploy"
    EXECUTE = "execute"
    R = "r"
    W = "w"


class Wildcard(str, Enum):
    WILDCARD = "wildcard"
    PARTIAL_WILDCARD = "partial_wildcard"
    SPECIFIED = "specified"
