-- Passwords written by the terminal are stored as a salted PBKDF2 hash
-- ("pbkdf2-sha256$<iterations>$<salt>$<hash>", about 90 characters); the
-- scrambled passwords the back office writes keep fitting as before.
ALTER TABLE USUARIOS ALTER COLUMN SENHA TYPE VARCHAR(200);
