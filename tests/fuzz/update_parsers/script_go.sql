create table T1(x integer)
GO
insert into T1 values(1)
  go  

GO
select 'GO'
GO;
insert into T1 values(2)